/* The scheduler against the scripted module: one task at a time, a press made while a command
   waits or another task runs held until that has ended, and nothing but the body between a
   prompt and its body. The table plays each starter against each kind of outstanding command,
   each way that command ends and each moment of the press; every task must write each of its
   steps once, in order. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"

using namespace dlg;

namespace {

const std::string OK = "\r\nOK\r\n";
const std::string ERR = "\r\nERROR\r\n";
const std::string RING = "\r\nRING\r\n";
const std::string CONNECT_OK = "\r\nCONNECT OK\r\n";
/* "+1234" in UCS2: the service centre the cases start with, so that a unit is the same
   whether it was built before or after the set-up asked for it. */
const std::string CSCA_ANSWER = "\r\n+CSCA: \"002B0031003200330034\",145\r\n\r\nOK\r\n";

/* One command of a script: the bytes written, the module's answer, ticks and expect code. */
struct Step
{
    std::string line;
    std::string answer;
    int ticks;
    int expect;
};

/* A task (its index in poll order) or a single command (NO_TASK) and how it is started. */
constexpr int NO_TASK = -1;

struct Script
{
    const char *name;
    int task;
    std::function<void()> start;
    std::vector<Step> steps;
    int mid;  /* the step a press "while waiting" or "between steps" meets */
    int body; /* the step behind a prompt, or -1 */
};

std::vector<Step> setUpSteps(bool withAt)
{
    std::vector<Step> s;
    if (withAt)
        s.push_back({"AT\r\n", OK, 5, EXPECT_AT});
    s.push_back({"AT+CSCS=\"UCS2\"\r\n", OK, 5, EXPECT_CSCS});
    s.push_back({"AT+CNMI=2,2,0,1\r\n", OK, 5, EXPECT_CNMI});
    s.push_back({"AT+CMGF=0\r\n", OK, 5, EXPECT_CMGF});
    s.push_back({"AT+CLIP=1\r\n", OK, 5, EXPECT_CLIP});
    s.push_back({"AT+CSCA?\r\n", CSCA_ANSWER, 5, EXPECT_CSCA});
    return s;
}

const std::string SMS_UNIT = "03912143"
                             "11000791682143F50000000161\x1A";

const Script SET_UP = {"SetUp", 0, [] { task_init = 1; }, setUpSteps(true), 2, -1};
const Script SMS = {"Sms",
                    1,
                    [] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); },
                    {{"AT+CSCS=\"UCS2\"\r\n", OK, 5, EXPECT_CSCS},
                     {"AT+CMGS=13\r", "\r\n> ", 5, EXPECT_CMGS_PDU},
                     {SMS_UNIT, "\r\n+CMGS: 7\r\n\r\nOK\r\n", 25, EXPECT_PDU_BODY}},
                    1,
                    2};
const Script CONNECT = {
    "Connect",
    2,
    [] { gprs_connect_start(); },
    {{"AT+CGCLASS=\"B\"\r\n", OK, 5, EXPECT_CGCLASS},
     {"AT+CGDCONT=1,\"IP\",\"CMNET\"\r\n", OK, 5, EXPECT_CGDCONT},
     {"AT+CIPHEAD=1\r\n", OK, 5, EXPECT_CIPHEAD},
     {"AT+CGATT=1\r\n", OK, 5, EXPECT_CGATT},
     {"AT+CIPCSGP=1,\"CMNET\"\r\n", OK, 5, EXPECT_CIPCSGP},
     {"AT+CIPSTART=\"TCP\",\"127.0.0.1\",\"3000\"\r\n", OK + CONNECT_OK, 25, EXPECT_CIPSTART}},
    2,
    -1};
const Script CLOSE = {"Close",
                      3,
                      [] { gprs_close_start(); },
                      {{"AT+CIPCLOSE\r\n", "\r\nCLOSE OK\r\n", 25, EXPECT_CIPCLOSE},
                       {"AT+CIPSHUT\r\n", "\r\nSHUT OK\r\n", 25, EXPECT_CIPSHUT}},
                      1,
                      -1};
const Script SEND = {"GprsSend",
                     4,
                     [] { gprs_send_start("a", 1); },
                     {{"AT+CIPSEND=1\r\r\n", "> ", 5, EXPECT_CIPSEND},
                      {"a", "\r\nSEND OK\r\n", 25, EXPECT_GPRS_DATA}},
                     1,
                     1};
const Script DIAL = {
    "Dial", NO_TASK, [] { call_dial("10086"); }, {{"ATD10086;\r\n", OK, 5, EXPECT_DIAL}}, 0, -1};
const Script DTMF = {"Dtmf",
                     NO_TASK,
                     [] {
                         call_active = 1;
                         call_send_dtmf("5");
                     },
                     {{"AT+VTS=\"5\"\r\n", OK, 5, EXPECT_DTMF}},
                     0,
                     -1};
/* no answer completes a console line: its first tick ends it with a reset */
const Script CONSOLE = {
    "Console", NO_TASK, [] { at_console_send("AT+CSQ\r\n"); }, {{"AT+CSQ\r\n", "", 0, EXPECT_NONE}},
    0,         -1};

const Script *const STARTERS[] = {&SET_UP, &SMS, &CONNECT, &CLOSE, &SEND};

enum Ending { BY_OK, BY_LATE_OK, BY_ERROR, BY_TIMEOUT, BY_RING, BY_CONNECT_OK, ENDING_COUNT };
const char *const ENDING_NAMES[] = {"OK",   "OK on its last tick", "ERROR", "timeout",
                                    "RING", "CONNECT OK"};

enum Moment { BEFORE_FIRST, WHILE_WAITING, BETWEEN_STEPS, AFTER_LAST, AT_PROMPT, MOMENT_COUNT };
const char *const MOMENT_NAMES[] = {"before the first step", "while a step waits", "between steps",
                                    "after the last answer", "between the prompt and the body"};

bool takesError(int expect)
{
    return expect == EXPECT_CIPSTART || expect == EXPECT_CIPCLOSE || expect == EXPECT_CIPSHUT;
}

/* How a run of a script went on: whether its last command succeeded (a reset does not), and
   whether its further steps are still to come. */
struct Run
{
    bool ok = true;
    bool goesOn = true;
};

/* The command's own answer; a console line ends by its first tick. */
void answer(std::vector<Row> &rows, const Step &s, Run &run)
{
    if (s.expect == EXPECT_NONE) {
        rows.push_back(T(1));
        run.ok = run.goesOn = false;
        return;
    }
    rows.push_back(A(s.answer));
    run.ok = true;
}

void end(std::vector<Row> &rows, const Script &script, const Step &s, int how, Run &run)
{
    switch (how) {
    case BY_OK:
        answer(rows, s, run);
        break;
    case BY_LATE_OK: /* a slow module */
        if (s.expect == EXPECT_GPRS_DATA) {
            rows.push_back(T(13));
            rows.push_back(W(s.line)); /* written again with 12 ticks left */
            rows.push_back(T(s.ticks - 13));
        } else {
            rows.push_back(T(s.ticks));
        }
        rows.push_back(Idle());
        answer(rows, s, run);
        break;
    case BY_ERROR:
        rows.push_back(A(ERR));
        run.ok = run.goesOn = takesError(s.expect);
        break;
    case BY_TIMEOUT:
        if (s.expect == EXPECT_GPRS_DATA) {
            rows.push_back(T(13));
            rows.push_back(W(s.line)); /* written again with 12 ticks left */
            rows.push_back(T(13));
        } else {
            rows.push_back(T(s.ticks + 1));
        }
        run.ok = run.goesOn = s.expect == EXPECT_CIPSEND;
        break;
    case BY_RING:
        rows.push_back(A(RING));
        rows.push_back(Idle());
        answer(rows, s, run);
        break;
    case BY_CONNECT_OK:
        rows.push_back(A(CONNECT_OK));
        if (takesError(s.expect)) {
            run.ok = true;
        } else {
            rows.push_back(Idle());
            answer(rows, s, run);
        }
        if (script.task == CONNECT.task)
            run.goesOn = false;
        break;
    }
}

/* The rows of a script whose step `at` ends as `how` (every other step by its answer); the
   index in rows where the press of `when` goes is stored in *pressAt. */
Run appendScript(std::vector<Row> &rows, const Script &s, int at, int how, int when,
                 size_t *pressAt)
{
    Run run;
    rows.push_back(Do(s.start));
    if (when == BEFORE_FIRST)
        *pressAt = s.task == NO_TASK ? rows.size() - 1 : rows.size();
    for (int i = 0; i < (int)s.steps.size() && run.goesOn; ++i) {
        if ((when == BETWEEN_STEPS && i == s.mid) || (when == AT_PROMPT && i == s.body))
            *pressAt = rows.size();
        rows.push_back(W(s.steps[i].line));
        if (when == WHILE_WAITING && i == s.mid)
            *pressAt = rows.size();
        if (i == at)
            end(rows, s, s.steps[i], how, run);
        else
            answer(rows, s.steps[i], run);
    }
    if (when == AFTER_LAST)
        *pressAt = rows.size();
    return run;
}

void appendWhole(std::vector<Row> &rows, const Script &s)
{
    for (const Step &step : s.steps) {
        rows.push_back(W(step.line));
        rows.push_back(A(step.answer));
    }
}

/* The set-up sends "AT" only when the last command did not succeed. */
const Script SET_UP_WITHOUT_AT = {"SetUp", 0, SET_UP.start, setUpSteps(false), 2, -1};

const Script &afterRun(const Script &s, bool ok)
{
    return &s == &SET_UP && ok ? SET_UP_WITHOUT_AT : s;
}

bool applies(const Script &b, int how, int when)
{
    if (how == BY_LATE_OK && b.steps[0].expect == EXPECT_NONE)
        return false; /* a console line has no last tick to answer on */
    if (when == BETWEEN_STEPS && b.mid == 0)
        return false;
    if (when == AT_PROMPT && b.body < 0)
        return false;
    return when != AFTER_LAST || how == BY_OK;
}

int stepOf(const Script &b, int when)
{
    if (when == BEFORE_FIRST)
        return 0;
    if (when == AT_PROMPT)
        return b.body;
    return when == AFTER_LAST ? -1 : b.mid;
}

std::vector<Row> caseRows(const Script &b, const Script &s, int how, int when)
{
    std::vector<Row> rows;
    size_t pressAt = 0;
    /* a press of the running task is dropped; the connect has ended at its "CONNECT OK" */
    const bool same = b.task == s.task && !(&b == &CONNECT && when == AFTER_LAST);
    /* raised together before any pass, the one earlier in poll order goes first */
    if (when == BEFORE_FIRST && b.task != NO_TASK && s.task < b.task) {
        rows.push_back(Do(b.start));
        rows.push_back(Do(s.start));
        appendWhole(rows, s);
        std::vector<Row> rest;
        appendScript(rest, b, 0, how, BEFORE_FIRST, &pressAt);
        rows.insert(rows.end(), rest.begin() + 1, rest.end());
    } else {
        Run run = appendScript(rows, b, stepOf(b, when), how, when, &pressAt);
        rows.insert(rows.begin() + (long)pressAt, Do(s.start));
        if (!same)
            appendWhole(rows, afterRun(s, run.ok));
        if (&b == &DIAL && run.ok)
            rows.push_back(Check([] { EXPECT_EQ(call_active, 1); }));
    }
    rows.push_back(Idle());
    rows.push_back(Check([] {
        EXPECT_EQ(at_waiting, 0);
        EXPECT_EQ(task_init + task_sms_send + task_gprs_connect + task_gprs_close + task_gprs_send,
                  0);
    }));
    return rows;
}

void caseSetUp()
{
    gprs_set_server("127.0.0.1", "3000");
    strcpy(sms_pdu_rec.sca, "1234");
}

class HeldPress : public ::testing::TestWithParam<const Script *>
{
};

TEST_P(HeldPress, EveryStarterAgainstEveryEndingAndMoment)
{
    const Script &b = *GetParam();
    for (const Script *s : STARTERS)
        for (int how = 0; how < ENDING_COUNT; ++how)
            for (int when = 0; when < MOMENT_COUNT; ++when) {
                if (!applies(b, how, when))
                    continue;
                SCOPED_TRACE(std::string(s->name) + " pressed " + MOMENT_NAMES[when] + " of " +
                             b.name + ", which ends by " + ENDING_NAMES[how]);
                play(caseRows(b, *s, how, when), caseSetUp);
                if (::testing::Test::HasFailure())
                    return;
            }
}

INSTANTIATE_TEST_SUITE_P(Scheduler, HeldPress,
                         ::testing::Values(&SET_UP, &SMS, &CONNECT, &CLOSE, &SEND, &DIAL, &DTMF,
                                           &CONSOLE),
                         [](const ::testing::TestParamInfo<const Script *> &i) {
                             return std::string(i.param->name);
                         });

/* Presses made while a dial waits, in the reverse of poll order: once it has its answer the
   tasks run one after the other in poll order, each whole; the set-up without "AT", since
   the module has just answered. */
TEST(Scheduler, HeldTasksRunOneAtATimeInPollOrder)
{
    std::vector<Row> rows = {Do(DIAL.start), W(DIAL.steps[0].line), Do([] {
                                 for (int i = 4; i >= 0; --i)
                                     STARTERS[i]->start();
                             }),
                             Idle(), A(OK)};
    for (const Script *s : {&SET_UP_WITHOUT_AT, &SMS, &CONNECT, &CLOSE, &SEND})
        appendWhole(rows, *s);
    rows.push_back(Idle());
    rows.push_back(Check([] {
        EXPECT_EQ(call_active, 1);
        EXPECT_EQ(task_init + task_sms_send + task_gprs_connect + task_gprs_close + task_gprs_send,
                  0);
    }));
    play(rows, caseSetUp);
}

/* From the line that asks for a prompt to the body, the module takes whatever it receives for
   the body: the console, the call functions and DTMF write nothing then, while the prompt
   waits and after it came; the body follows. */
TEST(Scheduler, NothingButTheBodyAfterAPrompt)
{
    const std::vector<std::pair<const char *, std::function<void()>>> others = {
        {"console", [] { at_console_send("AT+CSQ\r\n"); }},
        {"dial", [] { call_dial("10086"); }},
        {"answer", [] { call_answer(); }},
        {"hang up", [] { call_hang_up(); }},
        {"DTMF", [] { call_send_dtmf("5"); }},
    };
    for (const Script *task : {&SMS, &SEND})
        for (const auto &other : others) {
            SCOPED_TRACE(std::string(other.first) + " during " + task->name);
            std::vector<Row> rows = {Do([] { call_active = call_ringing = 1; }), Do(task->start)};
            for (int i = 0; i < (int)task->steps.size(); ++i) {
                const Step &step = task->steps[i];
                rows.push_back(W(step.line));
                if (i == task->body - 1)
                    rows.push_back(Do(other.second));
                rows.push_back(A(step.answer));
                if (i == task->body - 1) {
                    rows.push_back(Do(other.second));
                    rows.push_back(Check([] { EXPECT_TRUE(at_body_due()); }));
                }
            }
            rows.push_back(Check([] { EXPECT_FALSE(at_body_due()); }));
            rows.push_back(Idle());
            play(rows, caseSetUp);
        }
}

/* The console outside a prompt goes out over what waits, as it always has: the wait's answer
   then completes nothing and the first tick resets; a press held meanwhile survives that. */
TEST(Scheduler, ConsoleLineOverAWaitingStep)
{
    std::vector<Row> rows = {Do(CONNECT.start),
                             W(CONNECT.steps[0].line),
                             Do(SMS.start),
                             Do([] { at_console_send("AT+CSQ\r\n"); }),
                             W("AT+CSQ\r\n"),
                             A(OK),
                             Idle(),
                             T(1)};
    appendWhole(rows, SMS);
    rows.push_back(Idle());
    rows.push_back(Check([] { EXPECT_EQ(task_gprs_connect, 0); }));
    play(rows, caseSetUp);
}

/* Closing the port drops what is held and what runs: nothing of it goes out on the next
   opening, whose set-up starts with "AT". */
TEST(Scheduler, ClosingThePortDropsHeldPresses)
{
    std::vector<Row> rows = {Do(SMS.start),
                             W(SMS.steps[0].line),
                             Do([] {
                                 call_active = 1;
                                 gprs_close_start();
                                 gprs_send_start("a", 1);
                             }),
                             A(OK),
                             W(SMS.steps[1].line),
                             Do([] { at_close_link(); }),
                             A("\r\n> "),
                             Idle(),
                             T(30),
                             Check([] {
                                 EXPECT_EQ(call_active, 0);
                                 EXPECT_EQ(task_sms_send + task_gprs_close + task_gprs_send, 0);
                             }),
                             Do([] { at_init_start(); }),
                             Do(SEND.start)};
    appendWhole(rows, SET_UP);
    appendWhole(rows, SEND);
    rows.push_back(Idle());
    play(rows, caseSetUp);
}

} // namespace
