/* The module's echo of what the program wrote: with echo on it comes back in front of the
   answer and is never taken for answers; with echo off nothing is taken for it. Every dialogue
   is played whole and cut at random offsets. */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "echo_module.h"
#include "sms_rx.h"

using namespace dlg;
using namespace std::string_literals;

namespace {

const std::string OK = "\r\nOK\r\n";

/* A task that ended with its last step's success, not by a reset (which clears at_step_ok). */
Row endedWell()
{
    return Check([] {
        EXPECT_EQ(task_init, 0);
        EXPECT_EQ(task_sms_send, 0);
        EXPECT_EQ(task_gprs_send, 0);
        EXPECT_EQ(at_waiting, 0);
        EXPECT_EQ(at_task, AT_TASK_NONE);
        EXPECT_EQ(at_step_ok, 1) << "the task was dropped, not ended";
    });
}

Row nothingReceived()
{
    return Check([] {
        EXPECT_EQ(call_ringing, 0);
        EXPECT_EQ(evt_sms_received, 0);
        EXPECT_EQ(evt_gprs_data, 0);
    });
}

/* The set-up as an echoing module answers it: each line back with its CR alone. */
TEST(Echo, SetUpLinesAreEchoed)
{
    play({Do([] { at_init_start(); }), W("AT\r\n"), A("AT\r\r\nOK\r\n"), W("AT+CSCS=\"UCS2\"\r\n"),
          A("AT+CSCS=\"UCS2\"\r\r\nOK\r\n"), W("AT+CNMI=2,2,0,1\r\n"), A("AT+CNMI=2,2,0,1\r" + OK),
          W("AT+CMGF=0\r\n"), A("AT+CMGF=0\r" + OK), W("AT+CLIP=1\r\n"), A("AT+CLIP=1\r" + OK),
          W("AT+CSCA?\r\n"), A("AT+CSCA?\r\r\n+CSCA: \"002B0031\",145\r\n" + OK), Idle(),
          endedWell(), Check([] {
              EXPECT_EQ(sms_cscs, SMS_TEXT_UCS2);
              EXPECT_STREQ(sms_pdu_rec.sca, "1");
          })});
}

/* A Text-mode send through an echoing module whose body holds answers: the echo of the body
   (CR back as CR LF and "> ", Ctrl-Z not echoed) is skipped, and the network's answer behind it
   ends the send. */
TEST(Echo, TextBodyHoldingAnswersIsNoAnswer)
{
    struct Case
    {
        const char *body;
        const char *echo;
    } cases[] = {
        {"ERROR", "ERROR"},
        {"OK", "OK"},
        {"RING", "RING"},
        {"NO CARRIER", "NO CARRIER"},
        {"> +CSCA: \"1\"", "> +CSCA: \"1\""},
        {"+IPD,3:abc", "+IPD,3:abc"},
        {"+IPD,300:abc", "+IPD,300:abc"},
        {"+CMT: \"1\",,\"x\"", "+CMT: \"1\",,\"x\""},
        {"Status:\rERROR 42\rOK", "Status:\r\n> ERROR 42\r\n> OK"},
        {"a\r", "a\r\n> "},
        /* a written CR LF: the LF comes back with the CR, or on its own behind the prompt */
        {"OK\r\nERROR", "OK\r\n> ERROR"},
        {"OK\r\nERROR", "OK\r\n> \nERROR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const std::string body = c.body;
        play({Do([&] {
                  sms_mode = sms_cmgf = SMS_MODE_TEXT;
                  sms_text_coding = SMS_TEXT_GSM;
                  sms_send_start("12345", body.data(), (unsigned char)body.size(), SMS_DCS_7BIT);
              }),
              W("AT+CSCS=\"GSM\"\r\n"), A("AT+CSCS=\"GSM\"\r" + OK), W("AT+CSMP=17,167,0,240\r\n"),
              A("AT+CSMP=17,167,0,240\r" + OK), W("AT+CMGS=\"+8612345\"\r"),
              A("AT+CMGS=\"+8612345\"\r\r\n> "), W(body + "\x1A"),
              A(std::string(c.echo) + "\r\n+CMGS: 5\r\n" + OK), Idle(), endedWell(),
              nothingReceived()});
        if (HasFailure())
            return;
    }
}

/* GPRS payloads through an echoing module: the payload comes back as it went, zero bytes and
   line ends included, in front of "SEND OK". */
TEST(Echo, PayloadHoldingAnswersIsNoAnswer)
{
    const std::string payloads[] = {
        "OK",
        "ERROR\r\n",
        "\r\nRING\r\n",
        "+IPD,2:hi",
        "x\r\n+CMT: \"1\",,\"x\"\r\nhi\r\n",
        "\r\nSEND OK\r\n",
        "he\0\0lo\r\nOK\r\n"s,
    };
    for (const std::string &payload : payloads) {
        SCOPED_TRACE(show(payload));
        const std::string cipsend = "AT+CIPSEND=" + std::to_string(payload.size()) + "\r\r\n";
        play({Do([&] { gprs_send_start(payload.data(), (int)payload.size()); }), W(cipsend),
              A(cipsend.substr(0, cipsend.size() - 2) + "\r\n> "), W(payload),
              A(payload + "\r\nSEND OK\r\n"), Idle(), endedWell(), nothingReceived()});
        if (HasFailure())
            return;
    }
}

/* A payload's echo is its bytes as they went, with no prompt in it: a CR followed by ">" (also
   the UCS2 pair 0D 3E) is payload like any other byte, and nothing behind it is taken for the
   module's output. A message that comes behind the echo in the same read is stored, and only the
   module's own "SEND OK" ends the send. */
TEST(Echo, APayloadsCrAndGreaterThanAreItsOwn)
{
    const std::string cmt = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"\r\nhi\r\n";
    const std::string payloads[] = {
        "\r>\r\nSEND OK\r\n",
        "\r> \r\nSEND OK\r\n",
        "\r>\r\n+CMT: \"+1\",,\"24/12/01,10:00:00+32\"\r\nx\r\n",
        "\r>+IPD,3:abc",
        "\r>\r\n+CSCA: \"123\",145\r\n",
        "a\r>\r\nRING\r\n\r\nERROR\r\n",
        "\r>\r\n+CLIP: \"555\",129\r\n",
    };
    for (const std::string &payload : payloads) {
        SCOPED_TRACE(show(payload));
        const std::string cipsend = "AT+CIPSEND=" + std::to_string(payload.size()) + "\r\r\n";
        play({Do([&] {
                  sms_mode = sms_cmgf = SMS_MODE_TEXT;
                  sms_cscs = SMS_TEXT_GSM;
                  strcpy(sms_pdu_rec.sca, "8613800100500");
                  gprs_send_start(payload.data(), (int)payload.size());
              }),
              W(cipsend), A(cipsend.substr(0, cipsend.size() - 2) + "\r\n> "), W(payload),
              A1(payload + cmt), Check([] {
                  EXPECT_EQ(at_waiting, 1) << "the echo answered the send";
                  EXPECT_EQ(evt_gprs_data, 0);
                  EXPECT_EQ(call_ringing, 0);
                  EXPECT_EQ(clip_ready, 0);
                  EXPECT_STREQ(sms_pdu_rec.sca, "8613800100500");
                  EXPECT_EQ(sms_rx_count, 1u) << "the message behind the echo was lost";
                  EXPECT_STREQ(sms_text_rec.tpa, "+8613800138000");
              }),
              A("\r\nSEND OK\r\n"), Idle(), endedWell()});
        if (HasFailure())
            return;
    }
}

/* Every keyword behind a CR and ">" in a payload, the payload sent behind its prompt or at the
   timeout of a module that sends none, and with a frame still coming in front of the echo or
   not: the echo answers nothing, and only the frame the module sent is stored. */
TEST(Echo, PayloadEchoesHoldingEveryKeyword)
{
    const char *const keywords[] = {"ERROR",
                                    "+CMT: \"+1\",,\"24/12/01,10:00:00+32\"\r\nx",
                                    ">",
                                    "RING",
                                    "+CLIP: \"555\",129",
                                    "NO CARRIER",
                                    "CONNECT OK",
                                    "ALREADY CONNECT",
                                    "CLOSE OK",
                                    "SHUT OK",
                                    "SEND OK",
                                    "OK",
                                    "+CSCA: \"123\",145",
                                    "+IPD,3:abc"};
    for (const char *keyword : keywords)
        for (bool prompt : {true, false})
            for (bool frame : {false, true}) {
                const std::string payload = "\r>\r\n" + std::string(keyword) + "\r\n";
                SCOPED_TRACE(show(payload) + (prompt ? ", prompted" : ", no prompt") +
                             (frame ? ", a frame in front" : ""));
                const std::string n = std::to_string(payload.size());
                const std::string echoed = "AT+CIPSEND=" + n + "\r\r\n";
                std::vector<Row> rows = {Do([&] {
                                             call_active = 1;
                                             strcpy(sms_pdu_rec.sca, "8613800100500");
                                             gprs_send_start(payload.data(), (int)payload.size());
                                         }),
                                         W("AT+CIPSEND=" + n + "\r\r\n")};
                const std::string open = frame ? "\r\n+IPD,4:ab" : "";
                if (prompt) {
                    rows.push_back(A(echoed + "\r\n> " + open));
                } else {
                    rows.insert(rows.end(), {A(echoed + open), T(5), Idle(), T(1)});
                }
                rows.insert(rows.end(),
                            {W(payload), A((frame ? "cd" : "") + payload), Check([frame] {
                                 EXPECT_EQ(at_waiting, 1) << "the echo answered the send";
                                 EXPECT_EQ(at_expect, EXPECT_GPRS_DATA);
                                 EXPECT_EQ(at_rx_len_store, 0u);
                                 EXPECT_EQ(call_active, 1);
                                 EXPECT_EQ(call_ringing + clip_ready + evt_sms_received, 0);
                                 EXPECT_STREQ(sms_pdu_rec.sca, "8613800100500");
                                 EXPECT_EQ(evt_gprs_data, frame ? 1 : 0);
                                 if (frame) {
                                     EXPECT_EQ(std::string((char *)gprs_rx_data, gprs_rx_len),
                                               "abcd");
                                 }
                             }),
                             A("\r\nSEND OK\r\n"), Idle(), endedWell()});
                play(rows);
                if (HasFailure())
                    return;
            }
}

/* Output that begins as the payload does may come in front of its echo: the echo is still
   found behind it, also where the two overlap, and what they hold answers nothing. */
TEST(Echo, APayloadsEchoIsFoundBehindWhatBeginsAsItDoes)
{
    const struct
    {
        std::string before;
        std::string payload;
    } cases[] = {
        {"\r\nRING\r\n", "\r\n\r\nSEND OK\r\n"},
        {"\r\n+CLIP: \"555\",129\r\n", "\r\n+CLIP: \"1\",129\r\nSEND OK\r\n"},
        {"\r\n\r\n", "\r\n\r\n\r\nSEND OK"},
        {"\r\nRING\r\n\r\nRING\r\n", "\r\nRING\r\n\r\nSEND OK\r\n"},
        /* zero bytes in front, which the scan drops as it goes */
        {"\r\0\n\0\r\0\n\0"s, "\r\n\r\n\r\nSEND OK"},
        {"\r\n\0\0RI\0NG\r\0\n"s, "\r\nRING\r\n\r\nSEND OK\r\n"},
    };
    for (const auto &c : cases) {
        const std::string payload = c.payload;
        const std::string &before = c.before;
        SCOPED_TRACE(show(before) + " in front of " + show(payload));
        const std::string cipsend = "AT+CIPSEND=" + std::to_string(payload.size()) + "\r\r\n";
        play({Do([&] { gprs_send_start(payload.data(), (int)payload.size()); }), W(cipsend),
              A(cipsend.substr(0, cipsend.size() - 2) + "\r\n> "), W(payload), A1(before + payload),
              Check([] {
                  EXPECT_EQ(at_waiting, 1) << "the echo answered the send";
                  EXPECT_EQ(at_rx_len_store, 0u) << "the echo was not found";
              }),
              A("\r\nSEND OK\r\n"), Idle(), endedWell()});
        if (HasFailure())
            return;
    }
}

/* Random output of line ends, zero bytes and two letters in front of a random payload of the
   same letters: however they overlap and however the read is cut, the echo is found. */
TEST(Echo, APayloadsEchoIsFoundBehindAnyOutputOfItsLetters)
{
    std::mt19937 rng(2026);
    const char letters[] = {'\r', '\n', 'a', 'b', '\0'};
    auto draw = [&](size_t n, bool zeros) {
        std::string t;
        while (t.size() < n) {
            const char c = letters[rng() % (zeros ? 5 : 4)];
            t += c;
        }
        return t;
    };
    for (int round = 0; round < 3000; ++round) {
        core_reset_for_test();
        const std::string payload = draw(1 + rng() % 40, false);
        const std::string before = draw(rng() % 200, true);
        at_send(payload.data(), (int)payload.size(), AT_WRITE_PAYLOAD, EXPECT_GPRS_DATA, 25);
        const std::string read = before + payload;
        if (round % 2 == 0)
            feed(read);
        else
            feed_cut(read, random_cuts(rng, read.size(), 2 + rng() % 5));
        ASSERT_EQ(at_echo_len, 0) << "not found: " << show(before) << " then " << show(payload);
        ASSERT_EQ(at_waiting, 1);
    }
}

/* A frame that is still coming when the payload goes is no echo, and the echo behind it is
   still the echo: the frame is stored whole and the "SEND OK" in the echo answers nothing. */
TEST(Echo, AFrameOpenWhenThePayloadGoesIsNoEcho)
{
    const std::string payload = "+1 SEND OK\r\n";
    for (const std::string &open : {"+IPD,4:ab"s, "+IPD,4"s, "+IP"s, "+CMT: \"+1\",,\"x\""s}) {
        SCOPED_TRACE(open);
        const std::string rest =
            open[1] == 'I' ? "+IPD,4:abcd"s.substr(open.size()) : "\r\nhi\r\n"s;
        play({Do([&] { gprs_send_start(payload.data(), (int)payload.size()); }),
              W("AT+CIPSEND=12\r\r\n"), A("AT+CIPSEND=12\r\r\n\r\n> \r\n" + open), W(payload),
              A(rest + payload), Check([] { EXPECT_EQ(at_waiting, 1) << "the echo answered"; }),
              A("\r\nSEND OK\r\n"), Idle(), endedWell(), Check([&] {
                  if (open[1] == 'I') {
                      EXPECT_EQ(evt_gprs_data, 1);
                      EXPECT_EQ(std::string((char *)gprs_rx_data, gprs_rx_len), "abcd");
                  } else {
                      EXPECT_EQ(sms_rx_count, 1u);
                  }
              })});
        if (HasFailure())
            return;
    }
}

/* A module that sends no prompt: its read ends with the echo of the "AT+CIPSEND=" line, which
   could still go on. The echo came, so the payload's echo is looked for when the payload goes
   at the line's timeout, and what it holds answers nothing. */
TEST(Echo, AnEchoOpenAtTheNextWriteWasHeard)
{
    const std::string payload = "SEND OK\r\nz";
    play({Do([&] { gprs_send_start(payload.data(), (int)payload.size()); }),
          W("AT+CIPSEND=10\r\r\n"), A1("AT+CIPSEND=10\r\r\n"), T(5), Idle(), T(1), W(payload),
          A(payload), Check([] { EXPECT_EQ(at_waiting, 1) << "the echo answered the send"; }),
          A("\r\nSEND OK\r\n"), Idle(), endedWell()});
}

/* Bytes the module had sent before the write came in front of the echo: they are answers. */
TEST(Echo, WhatCameBeforeTheEchoIsKept)
{
    play({Do([] {
              sms_mode = sms_cmgf = SMS_MODE_TEXT;
              sms_text_coding = SMS_TEXT_GSM;
              sms_send_start("12345", "ERROR", 5, SMS_DCS_7BIT);
          }),
          W("AT+CSCS=\"GSM\"\r\n"), A("\r\nRING\r\nAT+CSCS=\"GSM\"\r" + OK),
          Check([] { EXPECT_EQ(call_ringing, 1); }), W("AT+CSMP=17,167,0,240\r\n"),
          A("\r\n+CLIP: \"555\",129\r\nAT+CSMP=17,167,0,240\r" + OK), W("AT+CMGS=\"+8612345\"\r"),
          A("AT+CMGS=\"+8612345\"\r\r\n> "), W("ERROR\x1A"),
          A("\r\nNO CARRIER\r\nERROR\r\n+CMGS: 5\r\n" + OK), Idle(), endedWell(), Check([] {
              EXPECT_EQ(call_ringing, 0);
              EXPECT_STREQ(clip_number, "555");
          })});
}

/* With echo off the module's answer comes alone: nothing of it is taken for an echo, also where
   it begins as the written bytes do. */
TEST(Echo, EchoOffTakesNothingForEcho)
{
    const std::string sendOk = "\r\nSEND OK\r\n";
    play({Do([] {
              sms_mode = sms_cmgf = SMS_MODE_TEXT;
              sms_text_coding = SMS_TEXT_GSM;
              sms_send_start("12345", "OK", 2, SMS_DCS_7BIT);
          }),
          W("AT+CSCS=\"GSM\"\r\n"), A(OK), W("AT+CSMP=17,167,0,240\r\n"), A(OK),
          W("AT+CMGS=\"+8612345\"\r"), A("\r\n> "), W("OK\x1A"), A(OK), Idle(), endedWell(),
          Do([&] { gprs_send_start(sendOk.data(), (int)sendOk.size()); }), W("AT+CIPSEND=11\r\r\n"),
          A("> "), W(sendOk), A(sendOk), Idle(), endedWell(),
          /* a frame equal to the payload is data */
          A("\r\n+IPD,11:" + sendOk), Check([] {
              EXPECT_EQ(evt_gprs_data, 1);
              EXPECT_EQ(gprs_rx_len, 11);
          })});
}

/* A command whose echo has not come by the next write is taken for echo off: a payload sent
   when "AT+CIPSEND" timed out without a prompt is not looked for, so the "SEND OK" it equals
   is the module's. */
TEST(Echo, NoEchoByTheNextWriteIsEchoOff)
{
    const std::string sendOk = "\r\nSEND OK\r\n";
    play({Do([&] { gprs_send_start(sendOk.data(), (int)sendOk.size()); }), W("AT+CIPSEND=11\r\r\n"),
          T(5), Idle(), T(1), W(sendOk), A(sendOk), Idle(), endedWell()});
}

/* The echo is looked for only outside frames and messages: a frame or a Text-mode message whose
   data equals what was written stays data, with echo on too. */
TEST(Echo, FramesAndMessagesAreNeverEcho)
{
    play({Do([] { gprs_send_start("hello", 5); }), W("AT+CIPSEND=5\r\r\n"),
          A("AT+CIPSEND=5\r\r\n> "), W("hello"), A("\r\n+IPD,5:hello\r\nhello\r\nSEND OK\r\n"),
          Idle(), endedWell(), Check([] {
              EXPECT_EQ(evt_gprs_data, 1);
              EXPECT_EQ(std::string((char *)gprs_rx_data, 5), "hello");
          })});
}

/* The dialogue again with the module's echo behind every block written. */
std::vector<Row> echoed(const std::vector<Row> &rows)
{
    std::vector<Row> out;
    for (const Row &r : rows) {
        out.push_back(r);
        if (r.kind == WRITE)
            out.push_back(A(echo::of(r.bytes)));
    }
    return out;
}

const std::string CSDH_CMT = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\",145,4,0,0,"
                             "\"+8613800100500\",145,10\r\nOK\r\nERROR\0\r\n\r\n"s;

/* Dialogues with a module that does not echo: the same dialogue with every block echoed ends in
   the same state and writes the same. */
TEST(Echo, EchoChangesNothing)
{
    const std::vector<std::vector<Row>> dialogues = {
        {Do([] { at_init_start(); }), W("AT\r\n"), A(OK), W("AT+CSCS=\"UCS2\"\r\n"),
         A("\r\nRING\r\n" + OK), W("AT+CNMI=2,2,0,1\r\n"), A(OK), W("AT+CMGF=0\r\n"), A(OK),
         W("AT+CLIP=1\r\n"), A(OK), W("AT+CSCA?\r\n"),
         A("\r\n+CSCA: \"002B0031003200330034\",145\r\n" + OK), Idle()},
        {Do([] {
             sms_cmgf = SMS_MODE_PDU;
             sms_send_start("12345", "hi", 2, SMS_DCS_7BIT);
         }),
         W("AT+CSCS=\"UCS2\"\r\n"), A(OK), W("AT+CMGS=14\r"), A("\r\n> "),
         W("019111000791682143F500000002E834\x1A"), A("\r\n+CMGS: 7\r\n" + OK), Idle()},
        {Do([] {
             sms_mode = sms_cmgf = SMS_MODE_TEXT;
             sms_text_coding = SMS_TEXT_GSM;
             sms_send_start("12345", "Status:\rERROR 42\rOK", 19, SMS_DCS_7BIT);
         }),
         W("AT+CSCS=\"GSM\"\r\n"), A(OK), W("AT+CSMP=17,167,0,240\r\n"), A(OK),
         W("AT+CMGS=\"+8612345\"\r"), A("\r\n> "), W("Status:\rERROR 42\rOK\x1A"),
         A("\r\n+CMGS: 9\r\n" + OK), Idle(), A(CSDH_CMT)},
        /* the connect's last step, then a send and the close */
        {Do([] {
             gprs_set_server("127.0.0.1", "3000");
             at_step_ok = 1;
             at_task = AT_TASK_GPRS_CONNECT;
             at_task_step[AT_TASK_GPRS_CONNECT] = 5;
             task_gprs_connect = 1;
         }),
         W("AT+CIPSTART=\"TCP\",\"127.0.0.1\",\"3000\"\r\n"), A(OK + "\r\nCONNECT OK\r\n"), Idle(),
         Do([] { gprs_send_start("OK\r\n+IPD,2:hi", 13); }), W("AT+CIPSEND=13\r\r\n"), A("> "),
         W("OK\r\n+IPD,2:hi"), A("\r\nSEND OK\r\n\r\n+IPD,2:ho"), Idle(),
         Do([] { gprs_close_start(); }), W("AT+CIPCLOSE\r\n"), A("\r\nCLOSE OK\r\n"),
         W("AT+CIPSHUT\r\n"), A("\r\nSHUT OK\r\n"), Idle()},
        {A("\r\nRING\r\n\r\n+CLIP: \"555\",129\r\n"), Do([] { call_answer(); }), W("ATA\r\n"),
         A(OK), Do([] { call_send_dtmf("5"); }), W("AT+VTS=\"5\"\r\n"), A(OK),
         Do([] { call_hang_up(); }), W("ATH\r\n"), A(OK)},
        {Do([] {
             sms_mode = sms_cmgf = SMS_MODE_TEXT;
             sms_cscs = SMS_TEXT_UCS2;
             at_send_command("at+cscs=\"gsm\"\r\n", EXPECT_NONE, 0);
         }),
         W("at+cscs=\"gsm\"\r\n"), A(OK), A(CSDH_CMT), Check([] {
             EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), "OK\r\nERROR\0"s);
         })},
    };
    for (size_t d = 0; d < dialogues.size(); ++d) {
        SCOPED_TRACE("dialogue " + std::to_string(d + 1));
        play(dialogues[d]);
        const State plain = snapshot();
        play(echoed(dialogues[d]));
        const State withEcho = snapshot();
        EXPECT_EQ(plain.values, withEcho.values);
        EXPECT_EQ(plain.writes, withEcho.writes);
        if (HasFailure())
            return;
    }
}

} // namespace
