/* Voice calls against the scripted module: what is sent, what is refused, how answers move
   the call state. */
#include <gtest/gtest.h>

#include <string>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"

using namespace dlg;

namespace {

Row sent(size_t n)
{
    return Check([n] { EXPECT_EQ(capture::blocks().size(), n); });
}

Row callState(int ringing, int active)
{
    return Check([ringing, active] {
        EXPECT_EQ(call_ringing, ringing);
        EXPECT_EQ(call_active, active);
    });
}

TEST(Calls, DialAndHangUp)
{
    play({
        Do([] { call_dial("10086"); }),
        W("ATD10086;\r\n"),
        A("\r\nOK\r\n"),
        callState(0, 1),
        Do([] { call_send_dtmf("5"); }),
        W("AT+VTS=\"5\"\r\n"),
        A("OK\r\n"),
        Do([] { call_dial("*21#"); }),
        W("ATD*21#;\r\n"),
        A("OK\r\n"), /* sent during a call */
        Do([] { call_hang_up(); }),
        W("ATH\r\n"),
        A("OK\r\n"),
        callState(0, 0),
        Do([] { call_hang_up(); }),
        Do([] { call_send_dtmf("1"); }),
        sent(4),
    });
}

TEST(Calls, IncomingAnswered)
{
    play({
        Do([] { call_answer(); }),
        sent(0), /* no RING seen */
        A("\r\nRING\r\n\r\n+CLIP: \"13800138000\",129,\"\",,\"\",0\r\n"),
        callState(1, 0),
        Check([] { EXPECT_STREQ(clip_number, "13800138000"); }),
        Do([] { call_answer(); }),
        W("ATA\r\n"),
        A("OK\r\n"),
        callState(0, 1),
        A("\r\nNO CARRIER\r\n"),
        callState(0, 0),
    });
}

TEST(Calls, RejectedWhileRingingStaysRingingUntilNoCarrier)
{
    play({
        A("RING\r\n"), Do([] { call_hang_up(); }), W("ATH\r\n"), A("OK\r\n"), callState(1, 0),
        Do([] { call_answer(); }), W("ATA\r\n"), A("NO CARRIER\r\n"), callState(0, 0),
        Check([] { EXPECT_EQ(at_waiting, 0); }), /* released */
    });
}

Row counted(int began, int ended)
{
    return Check([began, ended] {
        EXPECT_EQ(call_began, began);
        EXPECT_EQ(call_ended, ended);
    });
}

/* A call begins with a RING while none rang or with the OK of a dial or an answer, and ends when
   neither ringing nor up is left; a repeated RING, a caller's number, BUSY and the OK of a
   hang-up begin nothing. A dial or an answer waits for its OK as a call coming. */
TEST(Calls, BeginningsAndEndsAreCounted)
{
    play({
        A("\r\nRING\r\n"),
        counted(1, 0),
        A("\r\nRING\r\n\r\n+CLIP: \"123\",129\r\n"),
        counted(1, 0),
        Do([] { call_hang_up(); }),
        W("ATH\r\n"),
        Check([] { EXPECT_FALSE(call_coming()); }),
        A("OK\r\n"),
        A("\r\nRING\r\n"),
        counted(1, 0),
        A("\r\nNO CARRIER\r\n"),
        counted(1, 1),
        Do([] { call_dial("5"); }),
        W("ATD5;\r\n"),
        Check([] { EXPECT_TRUE(call_coming()); }),
        A("OK\r\n\r\nBUSY\r\n"),
        Check([] { EXPECT_FALSE(call_coming()); }),
        counted(2, 1),
        Do([] { call_dial("6"); }),
        W("ATD6;\r\n"),
        A("OK\r\n"), /* while the call is up */
        counted(3, 1),
        Do([] { call_hang_up(); }),
        W("ATH\r\n"),
        A("OK\r\n"),
        counted(3, 2),
        A("\r\nRING\r\n"),
        Do([] { call_answer(); }),
        W("ATA\r\n"),
        Check([] { EXPECT_TRUE(call_coming()); }),
        A("OK\r\n"),
        counted(5, 2),
        A("\r\nNO CARRIER\r\n"),
        counted(5, 3),
    });
}

TEST(Calls, RefusedWhileACommandIsOutstanding)
{
    play({
        Do([] { at_init_start(); }),
        W("AT\r\n"),
        Do([] {
            call_ringing = call_active = 1;
            call_dial("123");
            call_answer();
            call_hang_up();
            call_send_dtmf("1");
        }),
        sent(1),
        A("OK\r\n"),
        W("AT+CSCS=\"UCS2\"\r\n"),
    });
}

TEST(Calls, DialNeverAnsweredResetsOnTheSixthTick)
{
    play({
        Do([] { evt_sms_received = 1; }),
        Do([] { call_dial("112"); }),
        W("ATD112;\r\n"),
        T(5),
        Check([] { EXPECT_EQ(at_waiting, 1); }),
        T(1),
        Check([] {
            EXPECT_EQ(at_waiting, 0);
            EXPECT_EQ(evt_sms_received, 1); /* the message that came is still shown */
            EXPECT_EQ(call_active, 0);
        }),
    });
}

TEST(Calls, ErrorCancelsButKeepsTheCallState)
{
    play({
        Do([] {
            call_active = 1;
            task_gprs_close = 1;
            at_task = AT_TASK_GPRS_CLOSE;
            at_task_step[AT_TASK_GPRS_CLOSE] = 1;
            at_step_ok = 1;
            at_waiting = 1; /* a close step outstanding */
            at_expect = EXPECT_NONE;
            at_cmd_task = AT_TASK_GPRS_CLOSE;
        }),
        A("+CME ERROR: 3\r\n"),
        callState(0, 1),
        Check([] { EXPECT_EQ(task_gprs_close, 0); }),
    });
}

TEST(Calls, OverlongInputIsRefused)
{
    const std::string n17(CALL_NUMBER_MAX, '1');
    const std::string n18(CALL_NUMBER_MAX + 1, '1');
    play({
        Do([&] { call_dial(n18.c_str()); }),
        sent(0),
        Do([&] { call_dial(n17.c_str()); }),
        W("ATD" + n17 + ";\r\n"),
        A("OK\r\n"),
        Do([] { call_send_dtmf("12345678"); }),
        sent(1),
        Do([] { call_send_dtmf("1234567"); }),
        W("AT+VTS=\"1234567\"\r\n"),
    });
}

} // namespace
