/* The response scanner and dispatcher: each answer as the module gives it, whole and cut. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "gprs_rx.h"

using namespace std::string_literals;

namespace {

struct ScanCase
{
    const char *name;
    int expect; /* outstanding command's expect code, -1: none outstanding */
    std::string answer;
    bool oneRead; /* the answer's responses must come in one read */
    std::function<void()> check;
};

void PrintTo(const ScanCase &c, std::ostream *os)
{
    *os << c.name;
}

void outstanding(int expect)
{
    strcpy(clip_number, "999");
    strcpy(sms_pdu_rec.sca, "555");
    task_init = 1;
    at_task = AT_TASK_INIT;
    at_task_step[AT_TASK_INIT] = 3;
    if (expect < 0) {
        at_expect = EXPECT_NONE;
        return;
    }
    at_waiting = 1;
    at_expect = expect;
    at_ticks = 5;
    at_cmd_task = AT_TASK_INIT;
}

void completed()
{
    EXPECT_EQ(at_step_ok, 1);
    EXPECT_EQ(at_waiting, 0);
    EXPECT_EQ(at_expect, EXPECT_NONE);
    EXPECT_EQ(task_init, 1);
}

void untouched(int expect)
{
    EXPECT_EQ(at_step_ok, 0);
    EXPECT_EQ(at_waiting, 1);
    EXPECT_EQ(at_expect, expect);
}

void cancelled()
{
    EXPECT_EQ(at_waiting, 0);
    EXPECT_EQ(at_expect, EXPECT_NONE);
    EXPECT_EQ(at_task, AT_TASK_NONE);
    EXPECT_EQ(task_init, 0);
}

void emptied()
{
    EXPECT_EQ(at_rx_len_store, 0u);
    EXPECT_EQ(at_rx_fill_store, 0);
}

const std::string noise_in_data =
    "+IPD,300:"s + std::string(100, 'x') + "NO CARRIER\r\nOK\r\n" + std::string(184, '\0');

const ScanCase cases[] = {
    {"OkCompletesAndEmpties", EXPECT_AT, "OK\r\n", false,
     [] {
         completed();
         emptied();
     }},
    /* "+CSCA:" stores the number; the query's "OK" behind it completes it */
    {"CscaStoresAndItsOkCompletes", EXPECT_CSCA,
     "\r\n+CSCA: \"002B0031003200330034\",145\r\n\r\nOK\r\n", false,
     [] {
         completed();
         EXPECT_STREQ(sms_pdu_rec.sca, "1234");
     }},
    {"CscaAloneLeavesTheQueryWaiting", EXPECT_CSCA, "+CSCA: \"002B0031003200330034\",145\r\n", true,
     [] {
         untouched(EXPECT_CSCA);
         EXPECT_STREQ(sms_pdu_rec.sca, "1234");
     }},
    {"CscaErrorFails", EXPECT_CSCA, "\r\n+CMS ERROR: 330\r\n", false, [] { cancelled(); }},
    {"CscaWithoutQuotesKeepsTheNumber", EXPECT_CSCA, "+CSCA: 145\r\nOK\r\n", false,
     [] {
         completed();
         EXPECT_STREQ(sms_pdu_rec.sca, "555");
     }},
    {"CscaWithoutClosingQuoteGivesEmptyNumber", EXPECT_CSCA, "+CSCA: \"002B0031,145\r\n", false,
     [] { EXPECT_STREQ(sms_pdu_rec.sca, ""); }},
    /* a module that kept its character set answers in plain characters */
    {"CscaPlainNumber", EXPECT_CSCA, "+CSCA: \"+15551234567\",145\r\n", false,
     [] { EXPECT_STREQ(sms_pdu_rec.sca, "15551234567"); }},
    {"CscaPlainDigitsThatLookLikeHex", EXPECT_CSCA, "+CSCA: \"8613800100500\",145\r\n", false,
     [] { EXPECT_STREQ(sms_pdu_rec.sca, "8613800100500"); }},
    {"CscaThatIsNoNumberGivesEmpty", EXPECT_CSCA, "+CSCA: \"SMSC\",129\r\n", false,
     [] { EXPECT_STREQ(sms_pdu_rec.sca, ""); }},
    {"CscaNumberIsCutToItsField", EXPECT_CSCA, "+CSCA: \"" + std::string(80, '3') + "\"\r\n", false,
     [] { EXPECT_LE(strlen(sms_pdu_rec.sca), (size_t)SMS_NUMBER_SIZE - 1); }},
    {"PromptCompletesCmgs", EXPECT_CMGS_PDU, "> ", false, [] { completed(); }},
    {"PromptCompletesCipsend", EXPECT_CIPSEND, "\r\n> ", false, [] { completed(); }},
    {"PromptNotAwaitedIsPassedOver", EXPECT_AT, "> OK\r\n", false, [] { completed(); }},
    /* unsolicited reports leave the outstanding command waiting for its own answer */
    {"RingAndOk", EXPECT_AT, "\r\nRING\r\n\r\nOK\r\n\r\nRING\r\n", false,
     [] {
         completed();
         EXPECT_EQ(call_ringing, 1);
     }},
    {"RingAndClip", EXPECT_AT, "RING\r\n\r\n+CLIP: \"123\",129,\"\",,\"\",0\r\n", false,
     [] {
         untouched(EXPECT_AT);
         EXPECT_EQ(call_ringing, 1);
         EXPECT_STREQ(clip_number, "123");
         EXPECT_EQ(clip_ready, 1);
     }},
    /* the rest of a "+CLIP:" line is the caller's: a name holding answers is no answer */
    {"ClipNameHoldsAnswers", EXPECT_CSCS,
     "+CLIP: \"123\",129,\"\",,\"OK ERROR > +IPD,20: NO CARRIER\",0\r\n1234567890\r\nOK\r\n", false,
     [] {
         completed();
         EXPECT_STREQ(clip_number, "123");
         EXPECT_EQ(call_active, 1);
     }},
    {"ClipWithheld", -1, "+CLIP: \"\",128\r\n", false,
     [] {
         EXPECT_STREQ(clip_number, "");
         EXPECT_EQ(clip_ready, 1);
     }},
    {"ClipWithoutQuotesTakesUpToTheComma", -1, "+CLIP: 5551234,129\r\n", false,
     [] {
         EXPECT_STREQ(clip_number, "5551234");
         EXPECT_EQ(clip_ready, 1);
     }},
    {"ClipWithoutCommaKeepsTheNumber", EXPECT_DTMF, "+CLIP: \"123\"\r\nOK\r\n", false,
     [] {
         EXPECT_STREQ(clip_number, "999");
         EXPECT_EQ(clip_ready, 0);
         completed();
     }},
    {"ClipCommaBeforeQuoteGivesEmpty", -1, "+CLIP: ,\"123\"\r\n", false,
     [] {
         EXPECT_STREQ(clip_number, "");
         EXPECT_EQ(clip_ready, 1);
     }},
    {"ClipNumberIsCutTo19", -1, "+CLIP: \"" + std::string(40, '7') + "\",129\r\n", false,
     [] { EXPECT_EQ(std::string(clip_number), std::string(CLIP_NUMBER_SIZE - 1, '7')); }},
    {"ClipLooksOnlyAtItsOwnLine", -1, "+CLIP: 123\r\n\"x\",5\r\n", false,
     [] { EXPECT_EQ(clip_ready, 0); }},
    /* "NO CARRIER" ends the call, and the wait only of a dial or an answer */
    {"NoCarrierEndsTheCall", EXPECT_HANG_UP, "\r\nNO CARRIER\r\n", false,
     [] {
         untouched(EXPECT_HANG_UP);
         EXPECT_EQ(call_active, 0);
         EXPECT_EQ(call_ringing, 0);
     }},
    {"NoCarrierAnswersADial", EXPECT_DIAL, "\r\nNO CARRIER\r\n", false,
     [] {
         completed();
         EXPECT_EQ(call_active, 0);
     }},
    {"NoCarrierAnswersAnAnswer", EXPECT_ANSWER, "\r\nNO CARRIER\r\n", false,
     [] {
         completed();
         EXPECT_EQ(call_ringing, 0);
     }},
    {"OkUnderDial", EXPECT_DIAL, "OK\r\n", false,
     [] {
         completed();
         EXPECT_EQ(call_active, 1);
         EXPECT_EQ(call_ringing, 0);
     }},
    {"OkUnderHangUpLeavesRinging", EXPECT_HANG_UP, "OK\r\n", false,
     [] {
         EXPECT_EQ(call_active, 0);
         EXPECT_EQ(call_ringing, 1);
     }},
    {"ConnectOkEndsTheConnect", EXPECT_CIPSTART, "OK\r\n\r\nCONNECT OK\r\n", false,
     [] {
         EXPECT_EQ(at_step_ok, 1);
         EXPECT_EQ(at_waiting, 0);
         EXPECT_EQ(task_gprs_connect, 0);
         EXPECT_EQ(at_task, AT_TASK_NONE);
     }},
    {"AlreadyConnectNotAwaitedIsRemovedOnly", EXPECT_AT, "ALREADY CONNECT\r\n", false,
     [] { untouched(EXPECT_AT); }},
    {"ErrorUnderCipcloseCompletes", EXPECT_CIPCLOSE, "ERROR\r\n", false,
     [] {
         completed();
         EXPECT_EQ(task_gprs_close, 1);
     }},
    {"ErrorUnderCscsCancels", EXPECT_CSCS, "ERROR\r\n", false, [] { cancelled(); }},
    {"CmeErrorUnderDtmfCancels", EXPECT_DTMF, "+CME ERROR: 100\r\n", false, [] { cancelled(); }},
    {"SendOkCompletesThePayload", EXPECT_GPRS_DATA, "\r\nSEND OK\r\n", false, [] { completed(); }},
    /* a frame is the peer's data, no answer of the module */
    {"IpdFrame", EXPECT_AT, "+IPD,5:hello", false,
     [] {
         untouched(EXPECT_AT);
         EXPECT_EQ(gprs_rx_len, 5);
         EXPECT_EQ(std::string((char *)gprs_rx_data, 5), "hello");
         EXPECT_EQ(evt_gprs_data, 1);
         emptied();
     }},
    {"IpdDataOkIsNotAnOk", EXPECT_DIAL, "+IPD,2:OK\r\n", false,
     [] {
         untouched(EXPECT_DIAL);
         EXPECT_EQ(call_active, 0);
         EXPECT_EQ(std::string((char *)gprs_rx_data, 2), "OK");
     }},
    {"IpdDataWithZeroAndCrThenRing", EXPECT_AT, "+IPD,4:a\0b\r\r\nRING\r\n"s, false,
     [] {
         EXPECT_EQ(gprs_rx_len, 4);
         EXPECT_EQ(std::string((char *)gprs_rx_data, 4), "a\0b\r"s);
         EXPECT_EQ(call_ringing, 1);
         emptied();
     }},
    {"IpdLengthThatWouldWrapIsNoFrame", EXPECT_DTMF, "+IPD,4294967301:hello\r\nOK\r\n", false,
     [] {
         completed();
         EXPECT_EQ(evt_gprs_data, 0);
     }},
    {"IpdAbove255IsNotScanned", EXPECT_DTMF, noise_in_data + "+CLIP: \"42\",129\r\n", false,
     [] {
         untouched(EXPECT_DTMF);
         EXPECT_EQ(evt_gprs_data, 0);
         EXPECT_EQ(call_ringing, 1);      /* the NO CARRIER in the data is not a response */
         EXPECT_STREQ(clip_number, "42"); /* the line behind the frame is */
     }},
    {"ZeroByteInFrontOfOk", EXPECT_AT, "\0OK\r\n"s, true,
     [] {
         completed();
         emptied();
     }},
    {"RingBehindAZeroIsKept", EXPECT_AT, "OK\r\n\0RING\r\n"s, true,
     [] {
         completed();
         EXPECT_EQ(call_ringing, 1);
         emptied();
     }},
    /* the zero byte is absent: the line has no CR yet */
    {"LineWithoutCrInFrontOfAZero", EXPECT_AT, "OK\0"s, true,
     [] {
         untouched(EXPECT_AT);
         EXPECT_EQ(at_rx_len_store, 2u);
     }},
    {"LineWithoutCrIsKept", EXPECT_AT, "\r\nRING", false,
     [] {
         untouched(EXPECT_AT);
         EXPECT_EQ(call_ringing, 0);
         EXPECT_EQ(at_rx_len_store, 4u);
         EXPECT_EQ(at_rx_fill_store, 4);
         EXPECT_EQ(memcmp(at_rx_buf, "RING", 4), 0);
         EXPECT_EQ(at_rx_room(), AT_RX_BUF_SIZE - 4);
     }},
    {"KeywordCutShortIsKept", EXPECT_CIPSTART, "CONNECT O", false,
     [] {
         untouched(EXPECT_CIPSTART);
         EXPECT_EQ(at_rx_len_store, 9u);
     }},
};

class ScanTable : public ::testing::TestWithParam<ScanCase>
{
};

TEST_P(ScanTable, Answer)
{
    const ScanCase &c = GetParam();
    int expect = c.expect;
    dlg::play({c.oneRead ? dlg::A1(c.answer) : dlg::A(c.answer), dlg::Check(c.check)}, [expect] {
        outstanding(expect);
        call_ringing = 1;
        call_active = 1;
        task_gprs_connect = task_gprs_close = 1;
        if (expect == EXPECT_CIPSTART) {
            at_task = AT_TASK_GPRS_CONNECT; /* at its last step */
            at_task_step[AT_TASK_GPRS_CONNECT] = 6;
        }
        if (expect == EXPECT_DIAL || expect == EXPECT_AT)
            call_active = 0;
        if (expect == EXPECT_AT)
            call_ringing = 0;
    });
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanTable, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ScanCase> &i) {
                             return std::string(i.param.name);
                         });

class Scan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core_reset_for_test();
        at_cmd_task = AT_TASK_INIT; /* what is outstanding is a task's step */
    }
};

TEST_F(Scan, AKeptPartThatWouldFillTheBufferIsDropped)
{
    std::string line = "ERROR" + std::string(AT_RX_BUF_SIZE - 6, 'x'); /* 4095 bytes, no CR */
    at_expect = EXPECT_AT;
    at_waiting = 1;
    dlg::feed(line);
    EXPECT_EQ(at_rx_len_store, (uint32_t)AT_RX_BUF_SIZE - 1);
    EXPECT_EQ(at_rx_room(), 1);
    dlg::feed("y");
    EXPECT_EQ(at_rx_len_store, 0u);
    EXPECT_EQ(at_rx_room(), AT_RX_BUF_SIZE);
    EXPECT_EQ(at_waiting, 1); /* the ERROR never came whole */
    dlg::feed("OK\r\n");
    EXPECT_EQ(at_step_ok, 1);
}

/* A frame longer than gprs_rx_data is kept until its data is whole, then stored whole. */
TEST_F(Scan, LongFrameKeptWholeAcrossReads)
{
    std::string frame = "+IPD,1500:" + std::string(1400, 'O');
    dlg::feed(frame);
    EXPECT_EQ(at_rx_len_store, frame.size());
    const std::string rest = std::string(50, 'K') + "OK\r\n" + std::string(46, 'K');
    dlg::feed(rest + "OK\r\n");
    EXPECT_EQ(at_rx_len_store, 0u);
    uint8_t data[GPRS_RX_FRAME_MAX];
    uint32_t lost = 0;
    ASSERT_EQ(gprs_rx_take(data, sizeof data, &lost), 1500);
    EXPECT_EQ(std::string((const char *)data, 1500), std::string(1400, 'O') + rest);
}

/* A Text-mode message is the sender's: whatever its text holds, the answers around it are
   handled as if it were plain words, and the message is taken whole. */
TEST_F(Scan, MessageTextsAreNoAnswers)
{
    const char *const texts[] = {
        "see you",
        "OK",
        "ERROR",
        "RING",
        "+IPD,200:",
        "+IPD,2000:",
        "NO CARRIER",
        "> hi",
        "+CMT: \"1\",,\"x\"",
        "+CLIP: \"9\",129",
        "CONNECT OK",
        "+CSCA: \"0031\"",
        "SEND OK +IPD,5:OK+CMT:",
        "+IPD,2",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const std::string cmt = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"\r\n" +
                                std::string(text) + "\r\n";
        std::string okLines;
        for (int i = 0; i < 8; ++i)
            okLines += "\r\nOK\r\n";
        dlg::play({dlg::Do([] {
                       sms_mode = SMS_MODE_TEXT;
                       sms_cscs = SMS_TEXT_GSM;
                       call_dial("10086");
                   }),
                   dlg::W("ATD10086;\r\n"), dlg::A("\r\nRING\r\n" + cmt + "\r\nOK\r\n"),
                   dlg::Check([&] {
                       EXPECT_EQ(call_active, 1) << "the dial's OK was lost";
                       EXPECT_EQ(call_ringing, 0);
                       EXPECT_EQ(at_waiting, 0);
                       EXPECT_EQ(evt_sms_received, 1);
                       EXPECT_EQ(std::string((char *)sms_text_rec.text, sms_text_rec.len), text);
                       evt_sms_received = 0;
                   }),
                   dlg::Do([] { call_hang_up(); }), dlg::W("ATH\r\n"), dlg::A(cmt + okLines),
                   dlg::Check([] {
                       EXPECT_EQ(call_active, 0);
                       EXPECT_EQ(at_waiting, 0);
                       EXPECT_EQ(evt_sms_received, 1);
                       EXPECT_EQ(at_rx_len_store, 0u);
                   }),
                   dlg::Do([] { call_dial("10010"); }), dlg::W("ATD10010;\r\n"), dlg::A("OK\r\n"),
                   dlg::Check([] { EXPECT_EQ(call_active, 1); })});
        if (HasFailure())
            return;
    }
}

/* A frame header cut short never stops the scanner; a kept keyword part in front of a long
   frame never lets its data be scanned. */
TEST_F(Scan, FramesStayData)
{
    const std::string data300 = std::string(294, 'x') + "RING\r\n";
    const std::string okData300 = std::string(294, 'x') + "\r\nOK\r\n";
    dlg::play({dlg::Do([] { call_dial("1"); }), dlg::W("ATD1;\r\n"), dlg::A1("OK\r\n+IPD,5\0"s),
               dlg::Check([] { EXPECT_EQ(call_active, 1); }), dlg::Do([] { call_hang_up(); }),
               dlg::W("ATH\r\n"), dlg::A("\r\nOK\r\n"),
               dlg::Check([] { EXPECT_EQ(call_active, 0); }),
               dlg::A("RING\r\nO+IPD,300:" + data300), dlg::Check([] { call_ringing = 0; }),
               dlg::A("O+IPD,300:" + data300 + "O+IPD,300:" + okData300), dlg::Check([] {
                   EXPECT_EQ(call_ringing, 0);
                   EXPECT_EQ(at_rx_len_store, 0u);
               }),
               dlg::Do([] { call_dial("2"); }), dlg::W("ATD2;\r\n"), dlg::A("OK\r\n"),
               dlg::Check([] { EXPECT_EQ(call_active, 1); })});
}

/* A zero byte in a frame header is absent: the header goes on behind it, and only a line end
   or a length too large makes it no frame. */
TEST_F(Scan, AZeroByteInAFrameHeaderIsAbsent)
{
    at_expect = EXPECT_AT;
    at_waiting = 1;
    dlg::feed("OK\r\n+IPD,5\0"s);
    EXPECT_EQ(std::string(at_rx_buf, at_rx_len_store), "+IPD,5");
    at_expect = EXPECT_DTMF;
    at_waiting = 1;
    dlg::feed("\r\nOK\r\n");
    EXPECT_EQ(at_waiting, 0);
    EXPECT_EQ(evt_gprs_data, 0);
    for (const char *cut : {"+IPD,5", "+IPD,", "+IPD,1500", "+IPD,1500:"}) {
        SCOPED_TRACE(cut);
        dlg::feed(cut);
        dlg::feed(""s + '\0');
        dlg::feed("\r\nhello\r\n");
    }
}

TEST_F(Scan, TheBufferBoundIsKeptWhenTheCountIsTooLarge)
{
    memcpy(at_rx_buf, "OK\r\n", 4);
    at_expect = EXPECT_AT;
    at_waiting = 1;
    unsigned len = AT_RX_BUF_SIZE + 1000;
    int fill = 0;
    at_scan(at_rx_buf, &len, &fill);
    EXPECT_EQ(at_step_ok, 1);
    EXPECT_EQ(len, 0u);
}

TEST_F(Scan, SpanHelpers)
{
    char dst[16];
    const char *t = "abcdef";
    EXPECT_EQ(copy_span(dst, t + 1, t + 3), 3);
    EXPECT_STREQ(dst, "bcd");
    EXPECT_EQ(copy_span(dst, t + 3, t + 1), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(copy_span(dst, t, nullptr), 0);
}

TEST_F(Scan, QuotedNumbers)
{
    struct Case
    {
        const char *text;
        char coding;
        const char *want;
    } cases[] = {
        {"\"002B0031003200330034\",145", 8, "1234"},
        {"x\"00310032\"", 8, "12"},
        {"\"+8613800\"", 0, "8613800"},
        {"\"\"", 8, ""},
        {"\"0031", 8, ""},
        {"none", 8, ""},
        /* 18 characters of UCS2 text fit the work area; a field takes 20 digits */
        {"\"002B003100320033003400350036003700380039003000310032003300340035003600370038\"", 8,
         "12345678901234567"},
        {"\"12345678901234567890\"", 0, "12345678901234567890"},
        {"\"1234567890123456789012\"", 0, "123456789012345678901"},
        /* coding 8 reads plain characters when the text is no UCS2 hex */
        {"\"+15551234567\",145", 8, "15551234567"},
        {"\"00310032\"", 0, "00310032"},
        {"\"003100320033003\"", 8, "003100320033003"},
        {"\"1234567890AB\"", 8, ""}, /* units above 0x00FF: not a UCS2 number */
        {"\"002B00410031\"", 8, ""}, /* decodes to "+A1": no number */
        {"\"+86 1380\"", 0, ""},
        {"\"002b0031\"", 8, ""},
    };
    for (const Case &c : cases) {
        char dst[SMS_NUMBER_SIZE + 8];
        memset(dst, 0x55, sizeof dst);
        int n = at_parse_quoted_number(c.text, dst, c.coding);
        EXPECT_STREQ(dst, c.want) << c.text;
        EXPECT_EQ(n, (int)strlen(c.want));
        for (size_t i = SMS_NUMBER_SIZE; i < sizeof dst; ++i)
            EXPECT_EQ((unsigned char)dst[i], 0x55) << "written past the field: " << c.text;
    }
}

/* ---- frames answer nothing ---- */

/* A frame that comes while a command waits stores its data and raises its event; the command
   still waits for its own answer, so the prompt comes before the body is written, and the
   character set is set by its own "OK". */
TEST(Frames, AnswerNoCommand)
{
    std::vector<dlg::Row> rows;
    auto add = [&](std::initializer_list<dlg::Row> more) { rows.insert(rows.end(), more); };
    /* the frame comes, is stored, and nothing is written for it */
    auto frameComes = [&] {
        add({dlg::A("\r\n+IPD,3:abc"), dlg::Idle(), dlg::Check([] {
                 EXPECT_EQ(evt_gprs_data, 1);
                 EXPECT_EQ(std::string((char *)gprs_rx_data, (size_t)gprs_rx_len), "abc");
                 evt_gprs_data = 0;
             })});
    };
    add({dlg::Do([] {
             sms_mode = sms_cmgf = SMS_MODE_TEXT;
             sms_text_coding = SMS_TEXT_GSM;
             sms_send_start("12345", "hi", 2, SMS_DCS_7BIT);
         }),
         dlg::W("AT+CSCS=\"GSM\"\r\n")});
    frameComes();
    add({dlg::A("\r\nOK\r\n"), dlg::Check([] { EXPECT_EQ(sms_cscs, SMS_TEXT_GSM); }),
         dlg::W("AT+CSMP=17,167,0,240\r\n"), dlg::A("\r\nOK\r\n"),
         dlg::W("AT+CMGS=\"+8612345\"\r")});
    frameComes();
    add({dlg::A("\r\n> "), dlg::W("hi\x1A")});
    frameComes();
    add({dlg::A("\r\n+CMGS: 5\r\n\r\nOK\r\n"), dlg::Idle(), dlg::Check([] {
             EXPECT_EQ(task_sms_send, 0);
             EXPECT_EQ(at_step_ok, 1);
         }),
         dlg::Do([] { gprs_send_start("hello", 5); }), dlg::W("AT+CIPSEND=5\r\r\n")});
    frameComes();
    add({dlg::A("> "), dlg::W("hello")});
    frameComes();
    add({dlg::A("\r\nSEND OK\r\n"), dlg::Idle(), dlg::Check([] { EXPECT_EQ(task_gprs_send, 0); })});
    dlg::play(rows);
}

/* "+CSCA:" answers only "AT+CSCA?"; typed in the console, its answer still sets the number. */
TEST(Frames, CscaAnswersOnlyItsQuery)
{
    dlg::play({dlg::Do([] { call_dial("10086"); }), dlg::W("ATD10086;\r\n"),
               dlg::A("\r\n+CSCA: \"+8613800100500\",145\r\n"), dlg::Check([] {
                   EXPECT_EQ(at_waiting, 1);
                   EXPECT_STREQ(sms_pdu_rec.sca, "8613800100500");
               }),
               dlg::A("\r\nOK\r\n"), dlg::Check([] {
                   EXPECT_EQ(at_waiting, 0);
                   EXPECT_EQ(call_active, 1);
               })});
}

/* ---- zero bytes ---- */

/* Outside a frame or a message text a zero byte counts as absent, wherever it stands and
   however the reads are cut. */
TEST(ZeroBytes, OutsideDataTheyAreAbsent)
{
    struct Case
    {
        std::string answer;
        int ringing, active;
        const char *clip;
    } cases[] = {
        {"\r\nOK\r\n\0\r\nRING\r\n"s, 1, 1, "999"},
        {"\0\0OK\r\n\0\0\0RING\0\r\n"s, 1, 1, "999"},
        {"O\0K\0\r\n"s, 0, 1, "999"},
        {"O\0K\r\n\0R\0ING\r\n"s, 1, 1, "999"},
        {"\r\n+CL\0IP: \"12\0"
         "3\",129\r\nOK\r\n"s,
         0, 1, "123"},
        {"\r\n+IPD\0,\0"
         "3:a\0c\r\nOK\r\n"s,
         0, 1, "999"},
        {"OK\0"s, 0, 0, "999"}, /* no line end yet: the dial still waits */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(dlg::show(c.answer));
        dlg::play({dlg::Do([] {
                       strcpy(clip_number, "999");
                       call_dial("1");
                   }),
                   dlg::W("ATD1;\r\n"), dlg::A(c.answer), dlg::Check([&] {
                       EXPECT_EQ(call_ringing, c.ringing);
                       EXPECT_EQ(call_active, c.active);
                       EXPECT_STREQ(clip_number, c.clip);
                   })});
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(ZeroBytes, InAFrameTheyAreData)
{
    dlg::play({dlg::A("\r\n+IPD,\0"
                      "4:a\0\0b\r\nRING\r\n"s),
               dlg::Check([] {
                   EXPECT_EQ(gprs_rx_len, 4);
                   EXPECT_EQ(std::string((char *)gprs_rx_data, 4), "a\0\0b"s);
                   EXPECT_EQ(call_ringing, 1);
               })});
}

/* ---- the character set and SMS mode typed in the console ---- */

/* A console "AT+CSCS=" or "AT+CMGF=" answered "OK" before anything else is written sets the set
   in which Text-mode indications are read, or the mode in which every indication is read; a
   refused line, a query and a value the engine cannot read change nothing. */
TEST(ConsoleCharacterSet, CountsLikeTheTasksOwn)
{
    struct Case
    {
        const char *line;
        std::string answer;
        uint8_t *value; /* sms_cscs or sms_cmgf */
        int before, after;
    } cases[] = {
        {"AT+CSCS=\"GSM\"\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_GSM},
        {"at+cscs=\"ucs2\"\r\n", "at+cscs=\"ucs2\"\r\r\nOK\r\n", &sms_cscs, SMS_TEXT_GSM,
         SMS_TEXT_UCS2},
        {"At+CsCs=\"IRA\"\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_GSM},
        {"AT+CSCS=\"8859-1\"\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_GSM},
        {"AT+CSCS=GSM\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_GSM},
        {"AT+CSCS=\"UCS2\"\r\n", "\r\nOK\r\n", &sms_cscs, 0, SMS_TEXT_UCS2},
        {"AT+CSCS?\r\n", "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2,
         SMS_TEXT_UCS2},
        {"AT+CSCS=?\r\n", "\r\n+CSCS: (\"GSM\",\"UCS2\")\r\n\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2,
         SMS_TEXT_UCS2},
        {"AT+CSCS=\"HEX\"\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_UCS2},
        {"AT+CSCA?\r\n", "\r\nOK\r\n", &sms_cscs, SMS_TEXT_UCS2, SMS_TEXT_UCS2},
        {"AT+CMGF=1\r\n", "\r\nOK\r\n", &sms_cmgf, SMS_MODE_PDU, SMS_MODE_TEXT},
        {"at+cmgf=0\r\n", "at+cmgf=0\r\r\nOK\r\n", &sms_cmgf, SMS_MODE_TEXT, SMS_MODE_PDU},
        {"AT+CMGF=1\r\n", "\r\nOK\r\n", &sms_cmgf, SMS_MODE_UNKNOWN, SMS_MODE_TEXT},
        {"AT+CMGF=1\r\n", "\r\n+CMS ERROR: 303\r\n", &sms_cmgf, SMS_MODE_PDU, SMS_MODE_PDU},
        {"AT+CMGF?\r\n", "\r\n+CMGF: 1\r\n\r\nOK\r\n", &sms_cmgf, SMS_MODE_PDU, SMS_MODE_PDU},
        {"AT+CMGF=2\r\n", "\r\nOK\r\n", &sms_cmgf, SMS_MODE_PDU, SMS_MODE_PDU},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        dlg::play({dlg::Do([&] {
                       *c.value = (uint8_t)c.before;
                       at_console_send(c.line);
                   }),
                   dlg::W(c.line), dlg::A(c.answer),
                   dlg::Check([&] { EXPECT_EQ(*c.value, c.after); })});
        if (::testing::Test::HasFailure())
            return;
    }
}

/* A message body or a payload is no command line, whatever its bytes: its "OK" sets nothing. */
TEST(ConsoleCharacterSet, BodiesAndPayloadsSetNothing)
{
    for (const char *text : {"AT+CSCS=\"UCS2\"\nsee you", "AT+CMGF=0\r"}) {
        SCOPED_TRACE(text);
        const std::string t = text;
        dlg::play({dlg::Do([=] {
                       sms_mode = sms_cmgf = SMS_MODE_TEXT;
                       sms_cscs = sms_text_coding = SMS_TEXT_GSM;
                       sms_send_start("12345", t.data(), (unsigned char)t.size(), SMS_DCS_7BIT);
                   }),
                   dlg::W("AT+CSCS=\"GSM\"\r\n"), dlg::A("\r\nOK\r\n"),
                   dlg::W("AT+CSMP=17,167,0,240\r\n"), dlg::A("\r\nOK\r\n"),
                   dlg::W("AT+CMGS=\"+8612345\"\r"), dlg::A("\r\n> "), dlg::W(t + "\x1A"),
                   dlg::A("\r\n+CMGS: 3\r\n\r\nOK\r\n"),
                   dlg::Do([=] { gprs_send_start(t.data(), (int)t.size()); }),
                   dlg::W("AT+CIPSEND=" + std::to_string(t.size()) + "\r\r\n"), dlg::A("> "),
                   dlg::W(t), dlg::A("\r\nOK\r\n\r\nSEND OK\r\n"), dlg::Check([] {
                       EXPECT_EQ(sms_cscs, SMS_TEXT_GSM);
                       EXPECT_EQ(sms_cmgf, SMS_MODE_TEXT);
                   })});
        if (::testing::Test::HasFailure())
            return;
    }
}

/* Its "OK" counts only before the next write: then it answers that one. */
TEST(ConsoleCharacterSet, AnOkAfterTheNextWriteIsNotItsAnswer)
{
    dlg::play({dlg::Do([] {
                   sms_cscs = SMS_TEXT_UCS2;
                   at_send_command("AT+CSCS=\"GSM\"\r\n", EXPECT_NONE, 0);
                   at_send_command("AT+CSQ\r\n", EXPECT_NONE, 0);
               }),
               dlg::W("AT+CSCS=\"GSM\"\r\n"), dlg::W("AT+CSQ\r\n"), dlg::A("\r\nOK\r\n"),
               dlg::Check([] { EXPECT_EQ(sms_cscs, SMS_TEXT_UCS2); })});
}

} // namespace
