/* The command exchange: sends, the one-second tick and the reset. */
#include <gtest/gtest.h>

#include <string.h>

#include "at_core.h"
#include "at_scan.h"
#include "capture.h"

namespace {

class Exchange : public ::testing::Test
{
protected:
    void SetUp() override { core_reset_for_test(); }

    /* Raises every task and event flag and some call state, to see what a reset keeps; the
       GPRS send runs at its second step, the other tasks are held. */
    static void raiseEverything()
    {
        task_init = task_sms_send = evt_sms_received = evt_gprs_data = 1;
        task_gprs_connect = task_gprs_close = task_gprs_send = 1;
        at_task = AT_TASK_GPRS_SEND;
        at_task_step[AT_TASK_GPRS_SEND] = 2;
        call_ringing = call_active = clip_ready = 1;
        strcpy(clip_number, "13800138000");
        strcpy(sms_pdu_rec.tpa, "8613900000000");
        sms_text_rec.len = 3;
    }

    /* The caller's number and the records, which neither a reset nor a close touches. */
    static void expectRecordsKept()
    {
        EXPECT_EQ(clip_ready, 1);
        EXPECT_STREQ(clip_number, "13800138000");
        EXPECT_STREQ(sms_pdu_rec.tpa, "8613900000000");
        EXPECT_EQ(sms_text_rec.len, 3);
    }

    /* A reset: the running task dropped, the held tasks and both events kept. */
    static void expectReset()
    {
        EXPECT_EQ(at_task, AT_TASK_NONE);
        EXPECT_EQ(at_task_step[AT_TASK_GPRS_SEND], 0);
        EXPECT_EQ(task_gprs_send, 0);
        EXPECT_EQ(evt_sms_received, 1);
        EXPECT_EQ(evt_gprs_data, 1);
        EXPECT_EQ(task_init, 1);
        EXPECT_EQ(task_sms_send, 1);
        EXPECT_EQ(task_gprs_connect, 1);
        EXPECT_EQ(task_gprs_close, 1);
    }
};

/* The order of a send: every field of the expectation is in place before the hook runs. */
int seen_waiting, seen_expect, seen_ticks, seen_ok;
bool spy(const char *, int)
{
    seen_waiting = at_waiting;
    seen_expect = at_expect;
    seen_ticks = at_ticks;
    seen_ok = at_step_ok;
    return false;
}

/* A command no task sent leaves the running task's last result alone. */
TEST_F(Exchange, SendSetsTheExpectationBeforeItWrites)
{
    at_step_ok = 1;
    at_write_hook = spy;
    EXPECT_FALSE(at_send_command("AT\r\n", EXPECT_AT, 5)); /* the hook's result comes back */
    EXPECT_EQ(seen_waiting, 1);
    EXPECT_EQ(seen_expect, EXPECT_AT);
    EXPECT_EQ(seen_ticks, 5);
    EXPECT_EQ(seen_ok, 1);
    EXPECT_EQ(at_cmd_task, AT_TASK_NONE);

    seen_waiting = seen_ticks = 0;
    at_step_ok = 1;
    EXPECT_FALSE(at_send_data("x", EXPECT_GPRS_DATA, 1, 25 + 256)); /* low 8 bits of ticks */
    EXPECT_EQ(seen_waiting, 1);
    EXPECT_EQ(seen_expect, EXPECT_GPRS_DATA);
    EXPECT_EQ(seen_ticks, 25);
    EXPECT_EQ(seen_ok, 1);
}

TEST_F(Exchange, SendWritesExactBytes)
{
    EXPECT_TRUE(at_send_command("ATA\r\n", EXPECT_ANSWER, 5));
    const char payload[] = {'a', 0, 'b', 0};
    EXPECT_TRUE(at_send_data(payload, EXPECT_GPRS_DATA, 4, 25));
    ASSERT_EQ(capture::blocks().size(), 2u);
    EXPECT_EQ(capture::blocks()[0], "ATA\r\n");
    EXPECT_EQ(capture::blocks()[1], std::string(payload, 4));
}

TEST_F(Exchange, SendWithoutHookWritesNothingAndFails)
{
    at_write_hook = nullptr;
    EXPECT_FALSE(at_send_command("AT\r\n", EXPECT_AT, 5));
    EXPECT_EQ(at_waiting, 1);
}

TEST_F(Exchange, BuildLine)
{
    struct Case
    {
        const char *cmd, *arg, *want;
    } cases[] = {
        {"AT", "", "AT\r\n"},
        {"AT+CSCS=", "\"UCS2\"", "AT+CSCS=\"UCS2\"\r\n"},
        {"AT+CSCA", "?", "AT+CSCA?\r\n"},
    };
    for (const Case &c : cases) {
        at_build_line(at_line, c.cmd, c.arg);
        EXPECT_STREQ(at_line, c.want);
    }
}

TEST_F(Exchange, BuildLineCutsAnOverlongArgumentAndKeepsTheLineEnd)
{
    char big[200];
    memset(big, '9', sizeof big - 1);
    big[sizeof big - 1] = 0;
    char dst[AT_LINE_SIZE + 16];
    memset(dst, 0x55, sizeof dst);
    at_build_line(dst, "ATD", big);
    EXPECT_EQ(strlen(dst), (size_t)AT_LINE_SIZE - 1);
    EXPECT_EQ(std::string(dst).substr(AT_LINE_SIZE - 3), "\r\n");
    for (size_t i = AT_LINE_SIZE; i < sizeof dst; ++i)
        ASSERT_EQ((unsigned char)dst[i], 0x55) << "written past the line at " << i;
}

/* How an outstanding command ends under the tick, as a table. */
struct TickCase
{
    const char *name;
    int expect;
    int ticks;
    int tickCount; /* ticks applied after the send */
    int wantWaiting;
    int wantStepOk;
    bool wantReset; /* task and event flags dropped */
    int wantWrites; /* blocks written, the send included */
    bool byTask;    /* the running task sent it */
};

void PrintTo(const TickCase &c, std::ostream *os)
{
    *os << c.name;
}

class TickTable : public Exchange, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(TickTable, Ends)
{
    const TickCase &c = GetParam();
    raiseEverything();
    gprs_tx_len = 3;
    memcpy(gprs_tx_data, "a\0b", 3);
    at_send_data((const char *)gprs_tx_data, c.expect, 3, c.ticks);
    if (c.byTask) {
        at_cmd_task = AT_TASK_GPRS_SEND;
        at_step_ok = 0;
    }
    for (int i = 0; i < c.tickCount; ++i)
        at_tick();
    EXPECT_EQ(at_waiting, c.wantWaiting);
    EXPECT_EQ(at_step_ok, c.wantStepOk);
    EXPECT_EQ((int)capture::blocks().size(), c.wantWrites);
    for (const std::string &b : capture::blocks())
        EXPECT_EQ(b, std::string("a\0b", 3));
    if (c.wantReset) {
        expectReset();
        EXPECT_EQ(at_expect, EXPECT_NONE);
        /* what a reset keeps */
        EXPECT_EQ(call_ringing, 1);
        EXPECT_EQ(call_active, 1);
        expectRecordsKept();
    } else {
        EXPECT_EQ(task_init, 1);
        EXPECT_EQ(task_gprs_send, 1);
        EXPECT_EQ(at_expect, c.wantWaiting ? c.expect : EXPECT_NONE);
        EXPECT_EQ(at_task, AT_TASK_GPRS_SEND);
        EXPECT_EQ(at_task_step[AT_TASK_GPRS_SEND], 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, TickTable,
    ::testing::Values(
        TickCase{"FiveTicksStillWaitingAfterFive", EXPECT_AT, 5, 5, 1, 0, false, 1, true},
        TickCase{"FiveTicksCancelledOnTheSixth", EXPECT_AT, 5, 6, 0, 0, true, 1, true},
        TickCase{"CipsendTimeoutIsSuccess", EXPECT_CIPSEND, 5, 6, 0, 1, false, 1, true},
        /* a late "SEND OK" is waited for the whole time, the payload never written again */
        TickCase{"PayloadOnceWhenTwelveLeft", EXPECT_GPRS_DATA, 25, 13, 1, 0, false, 1, true},
        TickCase{"PayloadStillWaitingAfter25", EXPECT_GPRS_DATA, 25, 25, 1, 0, false, 1, true},
        TickCase{"PayloadCancelledOnThe26th", EXPECT_GPRS_DATA, 25, 26, 0, 0, true, 1, true},
        /* a command no task sent ends alone: the running task stays with its last result */
        TickCase{"ConsoleLineWaitsFiveTicks", EXPECT_CONSOLE, 5, 5, 1, 0, false, 1, false},
        TickCase{"ConsoleLineEndsAloneOnTheSixth", EXPECT_CONSOLE, 5, 6, 0, 0, false, 1, false},
        TickCase{"DialEndsAloneOnTheSixth", EXPECT_DIAL, 5, 6, 0, 0, false, 1, false},
        TickCase{"EscWaitsOneWholeSecond", EXPECT_ESC, 1, 1, 1, 0, false, 1, false},
        TickCase{"EscEndsAloneOnTheSecondTick", EXPECT_ESC, 1, 2, 0, 0, false, 1, false}),
    [](const ::testing::TestParamInfo<TickCase> &i) { return std::string(i.param.name); });

TEST_F(Exchange, CipsendTimeoutLeavesNoExpectation)
{
    at_send_command("AT+CIPSEND=3\r\r\n", EXPECT_CIPSEND, 5);
    at_cmd_task = AT_TASK_GPRS_SEND;
    for (int i = 0; i < 6; ++i)
        at_tick();
    EXPECT_EQ(at_expect, EXPECT_NONE);
    EXPECT_EQ(at_step_ok, 1);
}

TEST_F(Exchange, SendReplacesOutstandingCommand)
{
    at_send_command("AT\r\n", EXPECT_AT, 5);
    at_tick();
    at_tick();
    at_send_command("ATH\r\n", EXPECT_HANG_UP, 5);
    EXPECT_EQ(at_expect, EXPECT_HANG_UP);
    EXPECT_EQ(at_ticks, 5);
    EXPECT_EQ(at_waiting, 1);
    for (int i = 0; i < 5; ++i)
        at_tick();
    EXPECT_EQ(at_waiting, 1) << "the new command has its own five ticks";
    at_tick();
    EXPECT_EQ(at_waiting, 0);
}

TEST_F(Exchange, TickWhileIdleChangesNothing)
{
    raiseEverything();
    at_expect = EXPECT_GPRS_DATA;
    at_ticks = 13;
    at_step_ok = 1;
    for (int i = 0; i < 30; ++i)
        at_tick();
    EXPECT_EQ(at_ticks, 13);
    EXPECT_EQ(at_step_ok, 1);
    EXPECT_EQ(at_expect, EXPECT_GPRS_DATA);
    EXPECT_EQ(at_task_step[AT_TASK_GPRS_SEND], 2);
    EXPECT_EQ(task_init, 1);
    EXPECT_EQ(evt_gprs_data, 1);
    EXPECT_TRUE(capture::blocks().empty());
}

TEST_F(Exchange, ResetKeepsTicksAndSettings)
{
    raiseEverything();
    at_ticks = 7;
    at_waiting = 1;
    at_step_ok = 1;
    sms_mode = SMS_MODE_TEXT;
    strcpy(gprs_host, "example.invalid");
    at_reset_all();
    expectReset();
    EXPECT_EQ(at_waiting, 0);
    EXPECT_EQ(at_step_ok, 0);
    EXPECT_EQ(at_expect, EXPECT_NONE);
    EXPECT_EQ(at_ticks, 7);
    EXPECT_EQ(sms_mode, SMS_MODE_TEXT);
    EXPECT_STREQ(gprs_host, "example.invalid");
    EXPECT_EQ(call_active, 1);
}

/* Closing the port: nothing of the old line's dialogue is left to run or to join the next
   one's, while what was received stays for the window. */
TEST_F(Exchange, CloseLinkDropsEveryTaskAndTheCallButKeepsWhatCame)
{
    raiseEverything();
    at_send_command("ATD10086;\r\n", EXPECT_DIAL, 5);
    gprs_rx_len = 2;
    memcpy(gprs_rx_data, "hi", 2);
    memcpy(at_rx_buf, "\r\nOK", 4);
    at_rx_len_store = 4;
    at_rx_fill_store = 4;
    at_close_link();
    EXPECT_EQ(at_waiting, 0);
    EXPECT_EQ(at_step_ok, 0);
    EXPECT_EQ(at_expect, EXPECT_NONE);
    EXPECT_EQ(at_task, AT_TASK_NONE);
    for (int task = 0; task < AT_TASK_COUNT; ++task) {
        EXPECT_EQ(*at_task_flag[task], 0) << "task " << task;
        EXPECT_EQ(at_task_step[task], 0) << "task " << task;
    }
    EXPECT_EQ(call_active, 0);
    EXPECT_EQ(call_ringing, 0);
    EXPECT_EQ(at_rx_len_store, 0u);
    EXPECT_EQ(at_rx_fill_store, 0);
    /* kept */
    EXPECT_EQ(evt_sms_received, 1);
    EXPECT_EQ(evt_gprs_data, 1);
    expectRecordsKept();
    EXPECT_EQ(std::string((char *)gprs_rx_data, 2), "hi");
    EXPECT_EQ(gprs_rx_len, 2);
}

} // namespace
