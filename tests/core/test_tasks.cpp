/* Module set-up, SMS send and GPRS tasks against the scripted module: the exact bytes each
   step writes and how answers, unsolicited reports and timeouts move the tasks. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "sms_rx.h"

using namespace dlg;
using namespace std::string_literals;

namespace {

const std::string OK = "\r\nOK\r\n";
const std::string CSCA_ANSWER = "\r\n+CSCA: \"002B0031003200330034\",145\r\n\r\nOK\r\n";

Row idleFlags(int init, int sms, int connect, int close, int send)
{
    return Check([=] {
        EXPECT_EQ(task_init, init);
        EXPECT_EQ(task_sms_send, sms);
        EXPECT_EQ(task_gprs_connect, connect);
        EXPECT_EQ(task_gprs_close, close);
        EXPECT_EQ(task_gprs_send, send);
    });
}

Row sent(size_t n)
{
    return Check([n] { EXPECT_EQ(capture::blocks().size(), n); });
}

std::vector<Row> join(std::vector<Row> a, const std::vector<Row> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* The set-up from "AT+CSCS=" on, "AT+CMGF=" carrying mode; in Text mode "AT+CSDH=1" follows
   it, answered by csdh. */
std::vector<Row> setupFromCscs(const char *mode, const std::string &csdh = OK)
{
    std::vector<Row> rows = {W("AT+CSCS=\"UCS2\"\r\n"),
                             A(OK),
                             W("AT+CNMI=2,2,0,1\r\n"),
                             A(OK),
                             W(std::string("AT+CMGF=") + mode + "\r\n"),
                             A(OK)};
    if (std::string(mode) == "1")
        rows = join(rows, {W("AT+CSDH=1\r\n"), A(csdh)});
    return join(rows, {W("AT+CLIP=1\r\n"), A(OK), W("AT+CSCA?\r\n"), A(CSCA_ANSWER)});
}

TEST(SetUp, RunsItsSixLinesAndAppliesTheDefaults)
{
    std::vector<Row> rows = {Do([] {
                                 sms_pdu_dcs = SMS_DCS_8BIT;
                                 sms_text_coding = SMS_TEXT_UCS2;
                                 at_init_start();
                             }),
                             Check([] {
                                 EXPECT_EQ(sms_pdu_dcs, SMS_DCS_UCS2);
                                 EXPECT_EQ(sms_text_coding, SMS_TEXT_GSM);
                                 EXPECT_STREQ(gprs_host, AT_DEFAULT_HOST);
                                 EXPECT_STREQ(gprs_port, "3000");
                             }),
                             W("AT\r\n"), A("AT\r\r\nOK\r\n")};
    rows = join(rows, setupFromCscs("0"));
    rows = join(rows, {Idle(1), idleFlags(0, 0, 0, 0, 0), Check([] {
                           EXPECT_STREQ(sms_pdu_rec.sca, "1234");
                           EXPECT_EQ(at_task, AT_TASK_NONE);
                       }),
                       /* a mode change after it ended: again from "AT+CSCS=" */
                       Do([] {
                           sms_mode = SMS_MODE_TEXT;
                           task_init = 1;
                       })});
    rows = join(rows, setupFromCscs("1"));
    rows = join(rows, {Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

/* A module without the header setting says "ERROR" to it: that is its answer, and the set-up
   goes on. */
TEST(SetUp, TextModeAsksForTheMessageHeader)
{
    for (const std::string &csdh : {OK, "\r\nERROR\r\n"s, "\r\n+CME ERROR: 4\r\n"s}) {
        SCOPED_TRACE(show(csdh));
        std::vector<Row> rows = {Do([] {
                                     sms_mode = SMS_MODE_TEXT;
                                     at_init_start();
                                 }),
                                 W("AT\r\n"), A(OK)};
        rows = join(rows, setupFromCscs("1", csdh));
        rows = join(rows, {Idle(), idleFlags(0, 0, 0, 0, 0),
                           Check([] { EXPECT_STREQ(sms_pdu_rec.sca, "1234"); })});
        play(rows);
    }
}

/* "AT+CSDH=1" has five ticks; its timeout drops the set-up as any other step's does. */
TEST(SetUp, TextModeHeaderNeverAnswered)
{
    play({Do([] {
              sms_mode = SMS_MODE_TEXT;
              at_init_start();
          }),
          W("AT\r\n"), A(OK), W("AT+CSCS=\"UCS2\"\r\n"), A(OK), W("AT+CNMI=2,2,0,1\r\n"), A(OK),
          W("AT+CMGF=1\r\n"), A(OK), W("AT+CSDH=1\r\n"), T(5), Idle(), T(1),
          idleFlags(0, 0, 0, 0, 0), Idle()});
}

TEST(SetUp, AfterAResetAModeChangeStartsFromAt)
{
    play({Do([] { at_init_start(); }), W("AT\r\n"), A("ERROR\r\n"), idleFlags(0, 0, 0, 0, 0),
          Idle(), Do([] { task_init = 1; }), W("AT\r\n")});
}

TEST(SetUp, AModuleThatNeverAnswers)
{
    play({Do([] { at_init_start(); }), W("AT\r\n"), T(5), Idle(), T(1), idleFlags(0, 0, 0, 0, 0),
          Idle(5)});
}

TEST(SetUp, UnsolicitedReportsLeaveItWaiting)
{
    play({Do([] { at_init_start(); }), W("AT\r\n"), A(OK), W("AT+CSCS=\"UCS2\"\r\n"),
          A("\r\nRING\r\n"), Idle(), A(OK), W("AT+CNMI=2,2,0,1\r\n"),
          A("\r\n+CLIP: \"555\",129\r\n"), Idle(), A(OK), W("AT+CMGF=0\r\n"),
          A("\r\nNO CARRIER\r\n"), Idle(), A(OK), W("AT+CLIP=1\r\n"), Check([] {
              EXPECT_EQ(call_ringing, 0);
              EXPECT_STREQ(clip_number, "555");
          })});
}

TEST(Scheduler, TheTickRunsInThePassAfterItWasRaised)
{
    core_reset_for_test();
    at_init_start();
    at_poll();
    ASSERT_EQ(capture::all(), "AT\r\n");
    EXPECT_EQ(at_ticks, 5);
    at_second_tick = 1;
    at_poll();
    EXPECT_EQ(at_second_tick, 0);
    EXPECT_EQ(at_ticks, 4);
}

/* ---- SMS send ---- */

/* PDU-mode unit for service centre 123 and destination 12345 (sent as 8612345). */
std::string pduUnit(const char *dcs, const char *udl, const char *ud)
{
    return "039121F3"s + "1100" + "0791682143F5" + "00" + dcs + "00" + udl + ud;
}

/* The module took PDU mode at the set-up. */
void moduleInPdu()
{
    sms_cmgf = SMS_MODE_PDU;
}

void pduSend(int dcs, const std::string &data, const std::string &unit)
{
    play({Do([=] {
              moduleInPdu();
              strcpy(sms_pdu_rec.sca, "123");
              sms_send_start("12345", data.data(), (unsigned char)data.size(), dcs);
          }),
          W("AT+CSCS=\"UCS2\"\r\n"), A(OK), W("AT+CMGS=14\r"), A("\r\n> "), W(unit + "\x1A"),
          A("\r\n+CMGS: 7\r\n\r\nOK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0), Check([] {
              /* the record is the received message's: a send leaves it alone */
              EXPECT_STREQ(sms_pdu_rec.sca, "123");
              EXPECT_STREQ(sms_pdu_rec.tpa, "");
          })});
}

TEST(SmsSend, PduSevenBit)
{
    pduSend(SMS_DCS_7BIT, "hi", pduUnit("00", "02", "E834"));
}

TEST(SmsSend, PduEightBit)
{
    pduSend(SMS_DCS_8BIT, "\x01\xFF", pduUnit("04", "02", "01FF"));
}

TEST(SmsSend, PduUcs2)
{
    pduSend(SMS_DCS_UCS2, "\x4F\x60", pduUnit("08", "02", "4F60"));
}

void textSend(int coding, const std::string &data, const std::vector<Row> &lines)
{
    std::vector<Row> rows = {Do([=] {
        sms_mode = sms_cmgf = SMS_MODE_TEXT;
        sms_text_coding = (uint8_t)coding;
        sms_send_start("12345", data.data(), (unsigned char)data.size(), SMS_DCS_7BIT);
    })};
    rows = join(rows, lines);
    rows = join(rows, {A("\r\n+CMGS: 8\r\n\r\nOK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

TEST(SmsSend, TextGsm)
{
    textSend(SMS_TEXT_GSM, "hello",
             {W("AT+CSCS=\"GSM\"\r\n"), A(OK), W("AT+CSMP=17,167,0,240\r\n"), A(OK),
              W("AT+CMGS=\"+8612345\"\r"), A("\r\n> "), W("hello\x1A")});
}

TEST(SmsSend, TextUcs2)
{
    textSend(SMS_TEXT_UCS2, "\x4F\x60",
             {W("AT+CSCS=\"UCS2\"\r\n"), A(OK), W("AT+CSMP=17,167,0,24\r\n"), A(OK),
              W("AT+CMGS=\"002B0038003600310032003300340035\"\r"), A("\r\n> "), W("4F60\x1A")});
}

/* The destination each typed number gives, as the press fixes it: in Text mode always with
   "+", as the PDU unit marks every number international. */
TEST(SmsSend, NumbersAndRefusals)
{
    struct Case
    {
        const char *number;
        unsigned char len;
        int mode, coding;
        const char *tpa; /* nullptr: refused */
    } cases[] = {
        {"13800138000", 2, SMS_MODE_PDU, 0, "8613800138000"},
        {"8613800138000", 2, SMS_MODE_PDU, 0, "8613800138000"},
        {"+8613800138000", 2, SMS_MODE_PDU, 0, "+8613800138000"},
        {"10086", 2, SMS_MODE_PDU, 0, "8610086"},
        {"1234567890123456", 2, SMS_MODE_PDU, 0, "1234567890123456"},
        {"12345678901234567890", 2, SMS_MODE_PDU, 0, "12345678901234567890"},
        {"+12345678901234567890", 2, SMS_MODE_PDU, 0, "+12345678901234567890"},
        {"123456789012345678901", 2, SMS_MODE_PDU, 0, nullptr},
        {"12345", SMS_UD_MAX, SMS_MODE_PDU, 0, "8612345"},
        {"12345", SMS_UD_MAX + 1, SMS_MODE_PDU, 0, nullptr},
        {"8613800138000", 2, SMS_MODE_TEXT, SMS_TEXT_UCS2, "+8613800138000"},
        {"+8613800138000", 2, SMS_MODE_TEXT, SMS_TEXT_UCS2, "+8613800138000"},
        {"+12345678901234567890", 2, SMS_MODE_TEXT, SMS_TEXT_UCS2, "+12345678901234567890"},
        {"+8613800138000", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, "+8613800138000"},
        {"10086", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, "+8610086"},
        /* blanks and dashes go before the prefix rule; anything else that is no digit (but a
           leading "+") is refused in both modes, and so is a number with no digit */
        {"138 0013 8000", 2, SMS_MODE_PDU, 0, "8613800138000"},
        {"138-0013-8000", 2, SMS_MODE_PDU, 0, "8613800138000"},
        {"13800138000 ", 2, SMS_MODE_PDU, 0, "8613800138000"},
        {"+86 138 0013 8000", 2, SMS_MODE_PDU, 0, "+8613800138000"},
        {"138 0013 8000", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, "+8613800138000"},
        {"138-0013-8000", 2, SMS_MODE_TEXT, SMS_TEXT_UCS2, "+8613800138000"},
        {"1 2 3 4 5 6 7 8 9 0 1 2 3 4 5", 2, SMS_MODE_PDU, 0, "123456789012345"},
        {"+86+1380013", 2, SMS_MODE_PDU, 0, nullptr},
        {"+86+1380013", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, nullptr},
        {"+12345", 2, SMS_MODE_PDU, 0, nullptr}, /* "86+12345" */
        {"1380013800a", 2, SMS_MODE_PDU, 0, nullptr},
        {"138.0013.8000", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, nullptr},
        {"138\t0013", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, nullptr},
        {"", 2, SMS_MODE_PDU, 0, nullptr},
        {" - ", 2, SMS_MODE_TEXT, SMS_TEXT_GSM, nullptr},
        {"+", 2, SMS_MODE_PDU, 0, nullptr},
    };
    static const uint8_t data[200] = {0};
    for (const Case &c : cases) {
        core_reset_for_test();
        sms_mode = (uint8_t)c.mode;
        sms_text_coding = (uint8_t)c.coding;
        sms_send_start(c.number, data, c.len, SMS_DCS_8BIT);
        EXPECT_EQ(task_sms_send, c.tpa ? 1 : 0) << c.number;
        if (c.tpa != nullptr) {
            EXPECT_EQ(sms_out_mode, c.mode) << c.number;
            EXPECT_STREQ(c.mode == SMS_MODE_PDU ? sms_out_pdu.tpa : sms_out_text.tpa, c.tpa)
                << c.number;
        }
        EXPECT_STREQ(sms_pdu_rec.tpa, "") << c.number;
        EXPECT_STREQ(sms_text_rec.tpa, "") << c.number;
    }
}

/* Every destination the press takes fits its "AT+CMGS=" line whole, in either set. */
TEST(SmsSend, LongestNumberFitsTheLine)
{
    for (int coding : {SMS_TEXT_GSM, SMS_TEXT_UCS2}) {
        core_reset_for_test();
        sms_mode = sms_cmgf = SMS_MODE_TEXT;
        sms_text_coding = (uint8_t)coding;
        const std::string number = "+12345678901234567890";
        sms_send_start(number.c_str(), "hi", 2, SMS_DCS_7BIT);
        for (int step = 0; step < 3; ++step) {
            at_poll();
            at_complete();
        }
        std::string want = "AT+CMGS=\"";
        for (char c : number)
            want += coding == SMS_TEXT_GSM ? std::string(1, c) : c == '+' ? "002B" : "003"s + c;
        want += "\"\r";
        ASSERT_EQ(capture::blocks().size(), 3u);
        EXPECT_EQ(show(capture::blocks()[2]), show(want));
    }
}

TEST(SmsSend, ASecondRequestWhileOneRunsIsDropped)
{
    play({Do([] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); }), W("AT+CSCS=\"UCS2\"\r\n"),
          Do([] { sms_send_start("67890", "b", 1, SMS_DCS_7BIT); }), A(OK), W("AT+CMGS=13\r"),
          A("> "),
          W("0191"
            "11000791682143F50000000161\x1A"),
          A(OK), Idle(), idleFlags(0, 0, 0, 0, 0)},
         moduleInPdu);
}

TEST(SmsSend, ErrorDropsIt)
{
    play({Do([] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); }), W("AT+CSCS=\"UCS2\"\r\n"),
          A(OK), W("AT+CMGS=13\r"), A("> "),
          W("0191"
            "11000791682143F50000000161\x1A"),
          A("\r\n+CMS ERROR: 500\r\n"), idleFlags(0, 0, 0, 0, 0), Idle()},
         moduleInPdu);
}

/* A module that rings every 2 s while the network takes 8 s to confirm: the body goes out once,
   whatever arrives while each step waits; the step completes on its own answer. */
TEST(SmsSend, UnsolicitedReportsNeverSendTheMessageAgain)
{
    const std::string ring = "\r\nRING\r\n";
    const std::string clip = "\r\n+CLIP: \"13800138000\",129,\"\",,\"\",0\r\n";
    const std::string cmt =
        "\r\n+CMT: "
        ",24\r\n07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07\r\n";
    std::vector<Row> rows = {Do([] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); }),
                             W("AT+CSCS=\"UCS2\"\r\n"),
                             A(ring),
                             Idle(),
                             A(OK),
                             W("AT+CMGS=13\r"),
                             A(clip + ring),
                             Idle(),
                             A("> "),
                             W("0191"
                               "11000791682143F50000000161\x1A")};
    for (int i = 0; i < 4; ++i)
        rows = join(rows, {A(ring + clip), T(2), Idle()});
    rows = join(rows, {A(cmt), A("\r\nNO CARRIER\r\n"), Idle(), Check([] {
                           EXPECT_EQ(task_sms_send, 1);
                           EXPECT_EQ(at_waiting, 1);
                           EXPECT_EQ(evt_sms_received, 1);
                       }),
                       A("\r\n+CMGS: 7\r\n\r\nOK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0), sent(3)});
    play(rows, moduleInPdu);
}

/* A mode control used while a send runs: the send goes on in the mode it was pressed in; the
   set-up it raised runs after it, without "AT" since the module has just answered, and sets
   the new mode. */
TEST(SmsSend, ModeChangedDuringASend)
{
    std::vector<Row> rows = {Do([] {
                                 moduleInPdu();
                                 strcpy(sms_pdu_rec.sca, "123");
                                 sms_send_start("12345", "hi", 2, SMS_DCS_7BIT);
                             }),
                             W("AT+CSCS=\"UCS2\"\r\n"),
                             Do([] {
                                 sms_mode = SMS_MODE_TEXT;
                                 sms_text_coding = SMS_TEXT_GSM;
                                 at_init_press();
                             }),
                             A(OK),
                             W("AT+CMGS=14\r"),
                             A("\r\n> "),
                             W(pduUnit("00", "02", "E834") + "\x1A"),
                             idleFlags(1, 1, 0, 0, 0),
                             A("\r\n+CMGS: 7\r\n\r\nOK\r\n")};
    rows = join(rows, setupFromCscs("1"));
    rows = join(rows, {Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

/* A message that comes between the press and the "AT+CMGS" step is shown; the one pressed is
   the one that goes, to its own destination, with the service centre known at that step: the
   one the incoming unit carried. */
TEST(SmsSend, AMessageReceivedMeanwhileIsShownAndTheOnePressedGoes)
{
    const std::string cmt =
        "\r\n+CMT: "
        ",24\r\n07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07\r\n";
    play({Do([] {
              moduleInPdu();
              strcpy(sms_pdu_rec.sca, "123");
              sms_send_start("12345", "hi", 2, SMS_DCS_7BIT);
          }),
          W("AT+CSCS=\"UCS2\"\r\n"), A(cmt), Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_EQ(std::string((char *)sms_pdu_rec.ud, sms_pdu_rec.ud_len), "How are you?");
          }),
          A(OK), W("AT+CMGS=14\r"), A("\r\n> "),
          W("07911326040000F0"s + "1100" + "0791682143F5" + "00000002E834" + "\x1A"), A(cmt), A(OK),
          Idle(), idleFlags(0, 0, 0, 0, 0), Check([] {
              EXPECT_STREQ(sms_pdu_rec.sca, "31624000000");
              EXPECT_NE(strstr(sms_pdu_rec.tpa, "31641600986"), nullptr);
          })});
}

/* Text mode: the incoming number and text must not become the outgoing line and body. */
TEST(SmsSend, TextMessageReceivedMeanwhile)
{
    const std::string cmt = "\r\n+CMT: \"002B0038003600310033\",,\"24/12/01,10:00:00+32\"\r\n"
                            "4F60597D\r\n";
    play({Do([] {
              sms_mode = sms_cmgf = SMS_MODE_TEXT;
              sms_text_coding = SMS_TEXT_GSM;
              sms_send_start("10086", "hello", 5, SMS_DCS_7BIT);
          }),
          W("AT+CSCS=\"GSM\"\r\n"), A(cmt), A(OK), W("AT+CSMP=17,167,0,240\r\n"), A(cmt), A(OK),
          W("AT+CMGS=\"+8610086\"\r"), A("\r\n> "), W("hello\x1A"), A(OK), Idle(),
          idleFlags(0, 0, 0, 0, 0), Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_STREQ(sms_text_rec.tpa, "002B0038003600310033");
              EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), "4F60597D");
          })});
}

/* A message pressed during the first set-up, before the service centre is known: its unit is
   built at its "AT+CMGS=" step, with the centre the set-up's "+CSCA:" brought meanwhile. */
TEST(SmsSend, TheCentreIsTheOneKnownAtItsLine)
{
    std::vector<Row> rows = {Do([] { at_init_start(); }), W("AT\r\n"),
                             Do([] { sms_send_start("12345", "hi", 2, SMS_DCS_7BIT); }), A(OK)};
    rows = join(rows, setupFromCscs("0"));
    rows = join(rows, {W("AT+CSCS=\"UCS2\"\r\n"), A(OK), W("AT+CMGS=14\r"), A("\r\n> "),
                       W("03912143"s + "1100" + "0791682143F5" + "00000002E834" + "\x1A"), A(OK),
                       Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

/* ---- received messages ---- */

/* An indication is read in the mode the module took last, not in the one the window shows: a
   mode control whose set-up has not run yet changes nothing, and neither does the window's
   mode once a console "AT+CMGF=" was accepted. Read in the wrong mode, a PDU unit would be
   lost, and a text's lines would be taken for answers. */
TEST(Receive, IndicationsAreReadInTheModuleMode)
{
    const std::string pdu =
        "\r\n+CMT: ,24\r\n07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F"
        "977FD07\r\n";
    const std::string text = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\",145,4,0,0,"
                             "\"+8613800100500\",145,6\r\nhi\r\nOK\r\n";
    play({Do([] {
              sms_cmgf = SMS_MODE_PDU;
              sms_mode = SMS_MODE_TEXT; /* clicked; its set-up is held behind the connect */
              gprs_connect_start();
              at_init_press();
          }),
          W("AT+CGCLASS=\"B\"\r\n"), A(pdu), Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_EQ(std::string((char *)sms_pdu_rec.ud, sms_pdu_rec.ud_len), "How are you?");
              evt_sms_received = 0;
          }),
          A(OK), W("AT+CGDCONT=1,\"IP\",\"CMNET\"\r\n"), Do([] { sms_mode = SMS_MODE_PDU; }),
          Do([] { sms_cmgf = SMS_MODE_TEXT; }), A(text), Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), "hi\r\nOK");
              EXPECT_EQ(at_waiting, 1); /* the text's "OK" answers nothing */
          })});
}

/* Until the module has accepted a mode since the opening, an indication's header tells its form,
   its fields counted outside quotes: "[<alpha>],<length>" is a PDU one, a quoted sender with a
   time stamp two fields behind it a Text one, whatever the window shows. The message is stored
   with its sender, and nothing in its text answers the "AT" that waits. A header of neither
   form is read in the window's mode. */
TEST(Receive, BeforeTheModeIsKnownTheHeaderTellsTheForm)
{
    const std::string unit =
        "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07";
    const std::string stamp = "\"24/12/01,10:00:00+32\"";
    struct Case
    {
        const char *name;
        int window;
        std::string cmt;
        int kind; /* as stored */
        const char *sender;
        std::string data;
    } cases[] = {
        {"Text in a PDU window", SMS_MODE_PDU, "+CMT: \"+8613800138000\",," + stamp + "\r\nOK\r\n",
         SMS_MODE_TEXT, "+8613800138000", "OK"},
        {"Text with a name holding a comma", SMS_MODE_PDU,
         "+CMT: \"+8613800138000\",\"Li, Wei\"," + stamp + "\r\nOK\r\n", SMS_MODE_TEXT,
         "+8613800138000", "OK"},
        {"Text with its length fields", SMS_MODE_PDU,
         "+CMT: \"+8613800138000\",," + stamp +
             ",145,4,0,0,\"+8613800100500\",145,6\r\nhi\r\nOK\r\n",
         SMS_MODE_TEXT, "+8613800138000", "hi\r\nOK"},
        {"PDU in a Text window", SMS_MODE_TEXT, "+CMT: ,24\r\n" + unit + "\r\n", SMS_MODE_PDU,
         "31641600986", "How are you?"},
        {"PDU with a name", SMS_MODE_TEXT, "+CMT: \"Li, Wei\",24\r\n" + unit + "\r\n", SMS_MODE_PDU,
         "31641600986", "How are you?"},
        {"PDU in a PDU window", SMS_MODE_PDU, "+CMT: ,24\r\n" + unit + "\r\n", SMS_MODE_PDU,
         "31641600986", "How are you?"},
        {"neither form: the window's mode", SMS_MODE_PDU, "+CMT: 24\r\n" + unit + "\r\n",
         SMS_MODE_PDU, "31641600986", "How are you?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        play({Do([&c] {
                  sms_mode = (uint8_t)c.window;
                  at_init_start();
              }),
              W("AT\r\n"), A("\r\n" + c.cmt), Check([&c] {
                  EXPECT_EQ(at_waiting, 1) << "the text answered the command";
                  SmsRxMessage m;
                  uint32_t lost = 0;
                  ASSERT_TRUE(sms_rx_take(&m, &lost)) << "the message was lost";
                  EXPECT_EQ(m.kind, c.kind);
                  EXPECT_STREQ(m.sender, c.sender);
                  EXPECT_EQ(std::string((char *)m.data, m.len), c.data);
                  EXPECT_FALSE(sms_rx_take(&m, &lost));
              })});
        if (HasFailure())
            return;
    }
}

/* ---- received messages, as they come ---- */

TEST(Receive, PduMessage)
{
    play({A("\r\n+CMT: "
            ",37\r\n07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07\r"
            "\n"),
          Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_STREQ(sms_pdu_rec.sca, "31624000000");
              EXPECT_NE(strstr(sms_pdu_rec.tpa, "31641600986"), nullptr);
              EXPECT_EQ(sms_pdu_rec.ud_len, 12);
              EXPECT_EQ(std::string((char *)sms_pdu_rec.ud, 12), "How are you?");
          })});
}

/* A unit the decoder refuses (an SMS-SUBMIT, text that is no hex, a zero byte in the hex) is
   no message: no event, and every record field, the service centre that later sends use
   included, stays. A taken SMS-DELIVER is shown also with an empty text (TP-MMS clear here). */
TEST(Receive, RefusedUnitsAreNoMessages)
{
    const std::string refused[] = {
        "+CMT: ,3\r\n07911326040000F001\r\n",
        "+CMT: ,24\r\n07911326040000F0040B911346610089F6000020806291731448x\r\n",
        "+CMT: ,24\r\n07911326040000F0040B911346610089F6000020806291731448\0\r\n"s,
        "+CMT: ,24\r\n07911326040000F0\0"
        "040B911346610089F60000208062917314480CC8F71D14\r\n"s,
    };
    for (const std::string &cmt : refused) {
        SCOPED_TRACE(show(cmt));
        SmsPduRecord before;
        play({Do([&] {
                  strcpy(sms_pdu_rec.sca, "8613800100500");
                  strcpy(sms_pdu_rec.tpa, "8612345");
                  sms_pdu_rec.ud[0] = 'q';
                  sms_pdu_rec.ud_len = 1;
                  before = sms_pdu_rec;
              }),
              A(cmt), Check([&] {
                  EXPECT_EQ(evt_sms_received, 0);
                  EXPECT_EQ(memcmp(&sms_pdu_rec, &before, sizeof before), 0);
              })});
        if (HasFailure())
            return;
    }
    play({A("+CMT: "
            ",16\r\n07911326040000F0000B911346610089F600002080629173144800\r\n\r\nOK\r\n"),
          Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_EQ(sms_pdu_rec.ud_len, 0);
              EXPECT_STREQ(sms_pdu_rec.sca, "31624000000");
          }),
          A("+CMT: "
            ",24\r\n07911326040000F0000B911346610089F60000208062917314480CC8F71D14969741F977FD07\r"
            "\n"),
          Check([] {
              EXPECT_STREQ(sms_pdu_rec.sca, "31624000000");
              EXPECT_EQ(sms_pdu_rec.ud_len, 12);
              EXPECT_EQ(std::string((char *)sms_pdu_rec.ud, 12), "How are you?");
          })});
}

/* An alphanumeric originator (type of address 0xD0) is its name, not its semi-octets. */
TEST(Receive, AlphanumericSenderIsItsName)
{
    play({A("\r\n+CMT: ,30\r\n"
            "0791447758100650040DD0F334FC1CA6970100008080312170224008D4F29CDE0EA7D9\r\n"),
          Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_STREQ(sms_pdu_rec.tpa, "sipgate");
              EXPECT_EQ(std::string((char *)sms_pdu_rec.ud, sms_pdu_rec.ud_len), "Testmail");
          })});
}

TEST(Receive, TextMessageLeavesAWaitingStepWaiting)
{
    play({Do([] {
              sms_mode = SMS_MODE_TEXT;
              at_init_start();
          }),
          W("AT\r\n"), A("\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"\r\nhello OK\r\n"),
          Check([] {
              EXPECT_EQ(evt_sms_received, 1);
              EXPECT_STREQ(sms_text_rec.tpa, "+8613800138000");
              EXPECT_EQ(sms_text_rec.len, 8);
              EXPECT_EQ(std::string((char *)sms_text_rec.text, 8), "hello OK");
              EXPECT_EQ(at_waiting, 1); /* the OK in the text is the message's */
          }),
          Idle(), A(OK), W("AT+CSCS=\"UCS2\"\r\n")});
}

/* A set the module refused is not the one it is in, also before it accepted any since the
   opening: a message is then read in the GSM set, its text by its length. */
TEST(Receive, ARefusedSetIsNotTheModules)
{
    play({Do([] {
              sms_mode = SMS_MODE_TEXT;
              at_init_start();
          }),
          W("AT\r\n"), A(OK), W("AT+CSCS=\"UCS2\"\r\n"), A("\r\nERROR\r\n"),
          A("\r\n+CMT: \"+8613\",,\"24/12/01,10:00:00+32\",145,4,0,0,\"+8613800100500\",145,"
            "14\r\n+IPD,2000:\r\nOK\r\n"),
          Check([] {
              EXPECT_EQ(sms_text_rec.coding, SMS_TEXT_GSM);
              EXPECT_STREQ(sms_text_rec.tpa, "+8613");
              EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len),
                        "+IPD,2000:\r\nOK");
              EXPECT_EQ(at_rx_len_store, 0u) << "a frame header in the text was taken";
          })});
}

/* Text-mode indications are read in the character set the module was last set to: the
   set-up's "UCS2", then a Text-mode send's "GSM"; a set the module refused changes nothing. */
TEST(Receive, TextMessagesInTheModulesCharacterSet)
{
    const std::string ucs2Cmt = "\r\n+CMT: \"002B0038003600310033\",,\"24/12/01,10:00:00+32\"\r\n"
                                "4F60597D\r\n";
    const std::string plainCmt = "\r\n+CMT: \"+8613\",,\"24/12/01,10:00:00+32\"\r\n4F60\r\n";
    auto ucs2Shown = Check([] {
        EXPECT_EQ(sms_text_rec.coding, SMS_TEXT_UCS2);
        EXPECT_STREQ(sms_text_rec.tpa, "+8613");
        EXPECT_EQ(sms_text_rec.len, 4);
        EXPECT_EQ(std::string((char *)sms_text_rec.text, 4), "\x4F\x60\x59\x7D");
    });
    auto plainShown = Check([] {
        EXPECT_EQ(sms_text_rec.coding, SMS_TEXT_GSM);
        EXPECT_STREQ(sms_text_rec.tpa, "+8613");
        EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), "4F60");
    });
    std::vector<Row> rows = {Do([] {
                                 sms_mode = SMS_MODE_TEXT;
                                 at_init_start();
                             }),
                             W("AT\r\n"), A(OK)};
    rows = join(rows, setupFromCscs("1"));
    rows = join(rows, {Idle(1), A(ucs2Cmt), ucs2Shown,
                       Do([] { sms_send_start("10086", "hi", 2, SMS_DCS_7BIT); }),
                       W("AT+CSCS=\"GSM\"\r\n"), A(OK), W("AT+CSMP=17,167,0,240\r\n"), A(OK),
                       W("AT+CMGS=\"+8610086\"\r"), A("\r\n> "), W("hi\x1A"), A(OK), Idle(),
                       A(plainCmt), plainShown,
                       /* the module refuses "UCS2": it stays at "GSM" */
                       Do([] { task_init = 1; }), W("AT+CSCS=\"UCS2\"\r\n"), A("\r\nERROR\r\n"),
                       A(ucs2Cmt), Check([] {
                           EXPECT_EQ(sms_text_rec.coding, SMS_TEXT_GSM);
                           EXPECT_STREQ(sms_text_rec.tpa, "002B0038003600310033");
                       }),
                       /* a UCS2 send just started: the module is still at "GSM"; the
                          message received meanwhile does not become the one sent */
                       Do([] {
                           sms_text_coding = SMS_TEXT_UCS2;
                           sms_send_start("10086", "\x4F\x60", 2, SMS_DCS_7BIT);
                       }),
                       A(plainCmt), plainShown, W("AT+CSCS=\"UCS2\"\r\n"), A(OK), A(ucs2Cmt),
                       ucs2Shown, W("AT+CSMP=17,167,0,24\r\n"), A(OK),
                       W("AT+CMGS=\"002B0038003600310030003000380036\"\r"), A("\r\n> "),
                       W("4F60\x1A"), A(OK), Idle(), ucs2Shown, idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

/* The header AT+CSDH=1 asks for ends in the text's length: in the GSM set a text is cut by it,
   line ends and zero bytes included, and no line of it is an answer. A zero byte is the text's
   GSM code 0 ("@"), counted in its length, with or without the header's length. The dial's
   "OK" behind the message still answers the dial. */
TEST(Receive, TextsArriveWhole)
{
    const std::string head = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"";
    auto longHead = [&](const std::string &text) {
        return head + ",145,4,0,0,\"+8613800100500\",145," + std::to_string(text.size()) + "\r\n" +
               text + "\r\n";
    };
    struct Case
    {
        std::string cmt, text;
    } cases[] = {
        {longHead("Status:\r\nERROR 42"), "Status:\r\nERROR 42"},
        {longHead("a\r\nRING"), "a\r\nRING"},
        {longHead("a\r\nOK"), "a\r\nOK"},
        {longHead("a\r\n+IPD,4:abcd"), "a\r\n+IPD,4:abcd"},
        {longHead("a\r\n+CMT: \"1\",,\"24/12/01,10:00:00+32\",145,4,0,0,\"1\",145,2\r\nhi"),
         "a\r\n+CMT: \"1\",,\"24/12/01,10:00:00+32\",145,4,0,0,\"1\",145,2\r\nhi"},
        {longHead("\r\n\r\n"), "\r\n\r\n"},
        {longHead(""), ""},
        {longHead("hi\0there"s), "hi\0there"s},
        {head + "\r\nhi\0there\r\n"s, "hi\0there"s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show(c.cmt));
        play({Do([] {
                  sms_mode = SMS_MODE_TEXT;
                  sms_cscs = SMS_TEXT_GSM;
                  call_dial("10086");
              }),
              W("ATD10086;\r\n"), A(c.cmt + OK), Check([&] {
                  EXPECT_EQ(evt_sms_received, 1);
                  EXPECT_STREQ(sms_text_rec.tpa, "+8613800138000");
                  EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), c.text);
                  EXPECT_EQ(call_active, 1) << "the dial's OK was lost";
                  EXPECT_EQ(call_ringing, 0);
                  EXPECT_EQ(evt_gprs_data, 0);
              })});
        if (HasFailure())
            return;
    }
}

/* A module without "AT+CSDH" refuses it: that "ERROR" is the step's answer, not a reset. */
TEST(Receive, ErrorToTheHeaderRequestIsItsAnswer)
{
    play({Do([] {
              task_init = 1;
              at_task = AT_TASK_INIT;
              at_task_step[AT_TASK_INIT] = 5;
              at_send_command("AT+CSDH=1\r\n", EXPECT_CSDH, 5);
              at_cmd_task = AT_TASK_INIT;
          }),
          W("AT+CSDH=1\r\n"), A("\r\nERROR\r\n"), Check([] {
              EXPECT_EQ(at_step_ok, 1);
              EXPECT_EQ(at_waiting, 0);
              EXPECT_EQ(task_init, 1);
              EXPECT_EQ(at_task, AT_TASK_INIT);
              EXPECT_EQ(at_task_step[AT_TASK_INIT], 5);
          })});
}

/* ---- GPRS ---- */

std::vector<Row> connectSteps()
{
    return {W("AT+CGCLASS=\"B\"\r\n"),
            A(OK),
            W("AT+CGDCONT=1,\"IP\",\"CMNET\"\r\n"),
            A(OK),
            W("AT+CIPHEAD=1\r\n"),
            A(OK),
            W("AT+CGATT=1\r\n"),
            A(OK),
            W("AT+CIPCSGP=1,\"CMNET\"\r\n"),
            A(OK)};
}

TEST(Gprs, ConnectTcp)
{
    std::vector<Row> rows = {Do([] {
        at_init_start();
        task_init = 0;
        gprs_connect_start();
    })};
    rows = join(rows, connectSteps());
    rows = join(rows, {W("AT+CIPSTART=\"TCP\",\"127.0.0.1\",\"3000\"\r\n"),
                       A("\r\nOK\r\n\r\nCONNECT OK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

TEST(Gprs, ConnectUdpTakesTheServerAsItStandsAtTheLastStep)
{
    std::vector<Row> rows = {Do([] {
        at_init_start();
        task_init = 0;
        gprs_udp = 1;
        gprs_connect_start();
    })};
    rows = join(rows, connectSteps());
    rows.insert(rows.begin() + 4, Do([] { EXPECT_TRUE(gprs_set_server("10.1.2.3", "65535")); }));
    rows = join(rows, {W("AT+CIPSTART=\"UDP\",\"10.1.2.3\",\"65535\"\r\n"),
                       A("\r\nALREADY CONNECT\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0)});
    play(rows);
}

TEST(Gprs, ConnectAtTheLongestHostAndPortFitsTheLine)
{
    const std::string host(GPRS_HOST_SIZE - 1, 'h');
    play({Do([&] {
              EXPECT_TRUE(gprs_set_server(host.c_str(), "1234567"));
              EXPECT_FALSE(gprs_set_server((host + "h").c_str(), "1"));
              EXPECT_FALSE(gprs_set_server("h", "12345678"));
              at_step_ok = 1;
              task_gprs_connect = 1;
              at_task = AT_TASK_GPRS_CONNECT;
              at_task_step[AT_TASK_GPRS_CONNECT] = 5;
          }),
          W("AT+CIPSTART=\"TCP\",\"" + host + "\",\"1234567\"\r\n")});
}

TEST(Gprs, CloseTakesErrorAsItsAnswer)
{
    play({Do([] { gprs_close_start(); }), W("AT+CIPCLOSE\r\n"), A("\r\nERROR\r\n"),
          W("AT+CIPSHUT\r\n"), A("\r\nSHUT OK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0)});
}

TEST(Gprs, SendWithPrompt)
{
    play({Do([] { gprs_send_start("he\0lo", 5); }), W("AT+CIPSEND=5\r\r\n"), A("> "), W("he\0lo"s),
          A("\r\nSEND OK\r\n"), Idle(), idleFlags(0, 0, 0, 0, 0)});
}

TEST(Gprs, SendWithoutPromptAndNeverConfirmed)
{
    play({Do([] { gprs_send_start("hello", 5); }), W("AT+CIPSEND=5\r\r\n"), T(5), Idle(), T(1),
          W("hello"), T(12), sent(2), T(1), Idle(), T(12),
          Check([] { EXPECT_EQ(task_gprs_send, 1); }), T(1), idleFlags(0, 0, 0, 0, 0), Idle()});
}

/* An empty payload would go as "AT+CIPSEND=0", which a module refuses. */
TEST(Gprs, AnEmptyPayloadIsRefused)
{
    core_reset_for_test();
    gprs_send_start("", 0);
    gprs_send_start(nullptr, 0);
    gprs_send_start("a", -1);
    EXPECT_EQ(task_gprs_send, 0);
    at_poll();
    EXPECT_TRUE(capture::blocks().empty());
}

TEST(Gprs, SendOf256Bytes)
{
    std::string payload;
    for (int i = 0; i < GPRS_TX_MAX; ++i)
        payload += (char)i;
    play({Do([=] {
              gprs_send_start(payload.data(), GPRS_TX_MAX + 1);
              EXPECT_EQ(task_gprs_send, 0); /* refused */
              gprs_send_start(payload.data(), GPRS_TX_MAX);
          }),
          W("AT+CIPSEND=256\r\r\n"), A("> "), W(payload), A("SEND OK\r\n"), Idle()});
}

/* A second request while the first is pressed is dropped: the length line has gone out with
   the first payload's length, and that payload follows the prompt. */
TEST(Gprs, ASecondSendWhileTheFirstWaits)
{
    play({Do([] { gprs_send_start("a", 1); }), W("AT+CIPSEND=1\r\r\n"),
          Do([] { gprs_send_start("bc", 2); }), A("> "), W("a"), A("\r\nSEND OK\r\n"), Idle(),
          idleFlags(0, 0, 0, 0, 0), Check([] { EXPECT_EQ(gprs_tx_len, 1); })});
}

/* A frame is data from the peer, not the module's answer: the close goes on only on its own. */
TEST(Gprs, ReceivedDataLeavesAWaitingStepWaiting)
{
    play({Do([] { gprs_close_start(); }), W("AT+CIPCLOSE\r\n"), A("+IPD,3:a\r\n"), Idle(),
          Check([] {
              EXPECT_EQ(evt_gprs_data, 1);
              EXPECT_EQ(std::string((char *)gprs_rx_data, 3), "a\r\n");
              EXPECT_EQ(at_waiting, 1);
          }),
          A("\r\nCLOSE OK\r\n"), W("AT+CIPSHUT\r\n")});
}

} // namespace
