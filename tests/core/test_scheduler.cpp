/* The scheduler against the scripted module: one task at a time, a press made while a command
   waits or another task runs held until that has ended, held presses run in the order they
   were made, a command no task sent ends alone and leaves the task it went between going on,
   nothing but the body between a prompt and its body, and a message's entry that its body
   never reached ended with ESC before anything else goes. The tables play each starter against
   each kind of outstanding command, each way that command ends and each moment of the press,
   every order of held presses, every command no task sends between every two steps, and every
   way a prompt's wait ends against everything that may want to write next; every task must
   write each of its steps once, in order. */
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "pressed.h"

using namespace dlg;

namespace {

const std::string OK = "\r\nOK\r\n";
const std::string ERR = "\r\nERROR\r\n";
const std::string RING = "\r\nRING\r\n";
const std::string CONNECT_OK = "\r\nCONNECT OK\r\n";
const std::string ESC = "\x1B";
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

/* The set-up from "AT" (or from "AT+CSCS=" once the module is known to be there), in the mode
   it sets. */
std::vector<Step> setUpSteps(bool withAt, bool text = false)
{
    std::vector<Step> s;
    if (withAt)
        s.push_back({"AT\r\n", OK, 5, EXPECT_AT});
    s.push_back({"AT+CSCS=\"UCS2\"\r\n", OK, 5, EXPECT_CSCS});
    s.push_back({"AT+CNMI=2,2,0,1\r\n", OK, 5, EXPECT_CNMI});
    s.push_back({text ? "AT+CMGF=1\r\n" : "AT+CMGF=0\r\n", OK, 5, EXPECT_CMGF});
    if (text)
        s.push_back({"AT+CSDH=1\r\n", OK, 5, EXPECT_CSDH});
    s.push_back({"AT+CLIP=1\r\n", OK, 5, EXPECT_CLIP});
    s.push_back({"AT+CSCA?\r\n", CSCA_ANSWER, 5, EXPECT_CSCA});
    return s;
}

const std::string SMS_UNIT = "03912143"
                             "11000791682143F50000000161\x1A";

/* A mode control: the set-up is held and sets the mode the window shows when it sends. */
const Script SET_UP = {"SetUp", 0, [] { at_init_press(); }, setUpSteps(true), 2, -1};
const Script SMS = {"Sms",
                    1,
                    [] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); },
                    {{"AT+CSCS=\"UCS2\"\r\n", OK, 5, EXPECT_CSCS},
                     {"AT+CMGS=13\r", "\r\n> ", 5, EXPECT_CMGS_PDU},
                     {SMS_UNIT, "\r\n+CMGS: 7\r\n\r\nOK\r\n", 25, EXPECT_PDU_BODY}},
                    1,
                    2};
const Script SMS_TEXT = {"SmsText",
                         1,
                         [] { sms_send_start("12345", "a", 1, SMS_DCS_7BIT); },
                         {{"AT+CSCS=\"GSM\"\r\n", OK, 5, EXPECT_CSCS},
                          {"AT+CSMP=17,167,0,240\r\n", OK, 5, EXPECT_CSMP},
                          {"AT+CMGS=\"+8612345\"\r", "\r\n> ", 5, EXPECT_CMGS_TEXT},
                          {"a\x1A", "\r\n+CMGS: 8\r\n\r\nOK\r\n", 25, EXPECT_TEXT_BODY}},
                         2,
                         3};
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
const Script ANSWER = {"Answer",
                       NO_TASK,
                       [] {
                           call_ringing = 1;
                           call_answer();
                       },
                       {{"ATA\r\n", OK, 5, EXPECT_ANSWER}},
                       0,
                       -1};
const Script HANG_UP = {"HangUp",
                        NO_TASK,
                        [] {
                            call_active = 1;
                            call_hang_up();
                        },
                        {{"ATH\r\n", OK, 5, EXPECT_HANG_UP}},
                        0,
                        -1};
const Script DTMF = {"Dtmf",
                     NO_TASK,
                     [] {
                         call_active = 1;
                         call_send_dtmf("5");
                     },
                     {{"AT+VTS=\"5\"\r\n", OK, 5, EXPECT_DTMF}},
                     0,
                     -1};
/* a console line waits for its final answer, five ticks at most */
const Script CONSOLE = {"Console",
                        NO_TASK,
                        [] { at_console_send("AT+CSQ\r\n"); },
                        {{"AT+CSQ\r\n", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n", 5, EXPECT_CONSOLE}},
                        0,
                        -1};

const Script *const STARTERS[] = {&SET_UP, &SMS, &CONNECT, &CLOSE, &SEND};
const Script *const SINGLE_COMMANDS[] = {&DIAL, &ANSWER, &HANG_UP, &DTMF, &CONSOLE};

enum Ending { BY_OK, BY_LATE_OK, BY_ERROR, BY_TIMEOUT, BY_RING, BY_CONNECT_OK, ENDING_COUNT };
const char *const ENDING_NAMES[] = {"OK",   "OK on its last tick", "ERROR", "timeout",
                                    "RING", "CONNECT OK"};

enum Moment { BEFORE_FIRST, WHILE_WAITING, BETWEEN_STEPS, AFTER_LAST, AT_PROMPT, MOMENT_COUNT };
const char *const MOMENT_NAMES[] = {"before the first step", "while a step waits", "between steps",
                                    "after the last answer", "between the prompt and the body"};

bool takesError(int expect)
{
    return expect == EXPECT_CIPSTART || expect == EXPECT_CIPCLOSE || expect == EXPECT_CIPSHUT ||
           expect == EXPECT_CONSOLE;
}

/* How a run of a script went on: whether its last command succeeded (a reset does not), whether
   its further steps are still to come, and whether it left a message's entry open. */
struct Run
{
    bool ok = true;
    bool goesOn = true;
    bool entryOpen = false;
};

bool opensMessageEntry(int expect)
{
    return expect == EXPECT_CMGS_PDU || expect == EXPECT_CMGS_TEXT;
}

void answer(std::vector<Row> &rows, const Step &s, Run &run)
{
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
        rows.push_back(T(s.ticks));
        rows.push_back(Idle());
        answer(rows, s, run);
        break;
    case BY_ERROR:
        rows.push_back(A(ERR));
        run.ok = run.goesOn = takesError(s.expect);
        run.entryOpen = opensMessageEntry(s.expect);
        break;
    case BY_TIMEOUT:
        rows.push_back(T(s.ticks + 1));
        run.ok = run.goesOn = s.expect == EXPECT_CIPSEND;
        run.entryOpen = opensMessageEntry(s.expect);
        break;
    case BY_RING:
        rows.push_back(A(RING));
        rows.push_back(Idle());
        answer(rows, s, run);
        break;
    case BY_CONNECT_OK:
        rows.push_back(A(CONNECT_OK));
        if (takesError(s.expect) && s.expect != EXPECT_CONSOLE) {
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

/* The set-up sends "AT" only when the last command a task sent did not succeed. */
const Script SET_UP_WITHOUT_AT = {"SetUp", 0, SET_UP.start, setUpSteps(false), 2, -1};

const Script &afterRun(const Script &s, bool ok)
{
    return &s == &SET_UP && ok ? SET_UP_WITHOUT_AT : s;
}

bool applies(const Script &b, int how, int when)
{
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

Row noTaskLeft()
{
    return Check([] {
        EXPECT_EQ(at_waiting, 0);
        EXPECT_EQ(at_entry, AT_ENTRY_NONE);
        EXPECT_EQ(task_init + task_sms_send + task_gprs_connect + task_gprs_close + task_gprs_send,
                  0);
    });
}

std::vector<Row> caseRows(const Script &b, const Script &s, int how, int when)
{
    std::vector<Row> rows;
    size_t pressAt = 0;
    /* a press of a task held or running is dropped (the connect has ended at its "CONNECT
       OK"); a mode control is held once more while the set-up runs */
    const bool same = b.task == s.task && !(&b == &CONNECT && when == AFTER_LAST) &&
                      !(&b == &SET_UP && when != BEFORE_FIRST);
    Run run = appendScript(rows, b, stepOf(b, when), how, when, &pressAt);
    rows.insert(rows.begin() + (long)pressAt, Do(s.start));
    if (run.entryOpen) {
        rows.push_back(W(ESC));
        rows.push_back(A(OK));
    }
    /* only a task's own commands tell whether the module is known to be there */
    const bool taskOk = b.task != NO_TASK && run.ok;
    if (!same)
        appendWhole(rows, afterRun(s, taskOk));
    if (&b == &DIAL && run.ok)
        rows.push_back(Check([] { EXPECT_EQ(call_active, 1); }));
    rows.push_back(Idle());
    rows.push_back(noTaskLeft());
    return rows;
}

void caseSetUp()
{
    gprs_set_server("127.0.0.1", "3000");
    strcpy(sms_pdu_rec.sca, "1234");
    sms_cmgf = SMS_MODE_PDU; /* the opening's set-up was accepted */
    sms_text_coding = SMS_TEXT_GSM;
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

/* Presses made while a dial waits, a mode control to Text among them, in every order: once the
   dial has its answer the tasks run one after the other in the order pressed, each whole. An
   SMS pressed after the click is a Text-mode one, and the set-up has set the mode by the time
   it runs; one pressed before it goes in PDU mode ahead of the set-up. */
TEST(Scheduler, HeldPressesRunInTheOrderPressed)
{
    enum { P_SMS, P_CONNECT, P_CLOSE, P_SEND, P_CLICK, P_COUNT };
    std::vector<int> order = {P_SMS, P_CONNECT, P_CLOSE, P_SEND, P_CLICK};
    int orders = 0;
    do {
        std::string name;
        std::vector<Row> rows = {Do(DIAL.start), W(DIAL.steps[0].line)};
        std::vector<Row> after;
        bool clicked = false;
        bool first = true;
        for (int p : order) {
            const Script *script = nullptr;
            Script clickScript = {"Click", 0, {}, setUpSteps(first, true), 0, -1};
            switch (p) {
            case P_SMS:
                script = clicked ? &SMS_TEXT : &SMS;
                break;
            case P_CONNECT:
                script = &CONNECT;
                break;
            case P_CLOSE:
                script = &CLOSE;
                break;
            case P_SEND:
                script = &SEND;
                break;
            default:
                clicked = true;
                rows.push_back(Do([] {
                    sms_mode = SMS_MODE_TEXT;
                    at_init_press();
                }));
                appendWhole(after, clickScript);
                name += "Click ";
                first = false;
                continue;
            }
            rows.push_back(Do(script->start));
            appendWhole(after, *script);
            name += std::string(script->name) + " ";
            first = false;
        }
        SCOPED_TRACE("pressed " + name);
        rows.push_back(Idle());
        rows.push_back(A(OK));
        rows.insert(rows.end(), after.begin(), after.end());
        rows.push_back(Idle());
        rows.push_back(noTaskLeft());
        rows.push_back(Check([] { EXPECT_EQ(call_active, 1); }));
        play(rows, caseSetUp);
        ++orders;
        if (::testing::Test::HasFailure())
            return;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
}

/* A command no task sent, between any two steps of a task, ends by its own answer, its "ERROR"
   or its timeout; the task then goes on with its next step and writes every step once. Between
   a prompt's line and its body nothing but the body goes (NothingButTheBodyAfterAPrompt). */
TEST(Scheduler, CommandsBetweenTwoStepsLeaveTheTaskGoingOn)
{
    enum { ENDS_OK, ENDS_ERROR, ENDS_TIMEOUT };
    const char *const endings[] = {"OK", "ERROR", "timeout"};
    for (const Script *task : {&SET_UP, &SMS, &SMS_TEXT, &CONNECT, &CLOSE, &SEND})
        for (const Script *cmd : SINGLE_COMMANDS)
            for (int k = 1; k < (int)task->steps.size(); ++k) {
                if (k == task->body)
                    continue;
                for (int how : {ENDS_OK, ENDS_ERROR, ENDS_TIMEOUT}) {
                    SCOPED_TRACE(std::string(cmd->name) + " ending by " + endings[how] +
                                 " in front of step " + std::to_string(k) + " of " + task->name);
                    std::vector<Row> rows = {Do([task] {
                        if (task == &SMS_TEXT)
                            sms_mode = sms_cmgf = SMS_MODE_TEXT;
                        task->start();
                    })};
                    for (int i = 0; i < k; ++i) {
                        rows.push_back(W(task->steps[i].line));
                        rows.push_back(A(task->steps[i].answer));
                    }
                    rows.push_back(Do(cmd->start));
                    rows.push_back(W(cmd->steps[0].line));
                    rows.push_back(how == ENDS_OK      ? A(cmd->steps[0].answer)
                                   : how == ENDS_ERROR ? A(ERR)
                                                       : T(cmd->steps[0].ticks + 1));
                    for (int i = k; i < (int)task->steps.size(); ++i) {
                        /* a console line may have changed the set and the coding scheme under
                           a Text-mode send: they go again in front of its line */
                        if (cmd == &CONSOLE && task == &SMS_TEXT && i == task->body - 1)
                            for (int again = 0; again < i; ++again) {
                                rows.push_back(W(task->steps[again].line));
                                rows.push_back(A(task->steps[again].answer));
                            }
                        rows.push_back(W(task->steps[i].line));
                        rows.push_back(A(task->steps[i].answer));
                    }
                    rows.push_back(Idle());
                    rows.push_back(noTaskLeft());
                    play(rows, caseSetUp);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
}

/* A console line pressed while a command waits goes out once that has its answer, between two
   steps of the task; its own "OK" completes it, and the task goes on. */
TEST(Scheduler, ConsoleLineWaitsForTheOutstandingCommand)
{
    std::vector<Row> rows = {Do(CONNECT.start),
                             W(CONNECT.steps[0].line),
                             Do(SMS.start),
                             Do([] { at_console_send("AT+CSQ\r\n"); }),
                             Idle(),
                             Do([] { at_console_send("AT+CREG?\r\n"); }), /* one waits at most */
                             A(OK),
                             W("AT+CSQ\r\n"),
                             Idle(),
                             A("\r\n+CSQ: 20,0\r\n\r\nOK\r\n")};
    for (size_t i = 1; i < CONNECT.steps.size(); ++i) {
        rows.push_back(W(CONNECT.steps[i].line));
        rows.push_back(A(CONNECT.steps[i].answer));
    }
    appendWhole(rows, SMS);
    rows.push_back(Idle());
    rows.push_back(noTaskLeft());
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

/* ---- a prompt's wait that ends otherwise than by its prompt and body ---- */

/* A hook that takes nothing: the port has gone. */
bool portGone(const char *, int)
{
    return false;
}

/* Every way the prompt of "AT+CMGS=" can end without its body going (a timeout, an "ERROR", the
   port closed while it waits or once it came, the port lost so that nothing can be written)
   against everything that may want to write next (a held press, a console line, a call
   function, the next opening), each with every answer ESC may get: ESC is the next thing
   written, it waits its second, and only then does the next thing go; nothing else enters the
   message's entry. */
TEST(Scheduler, AnEntryLeftOpenIsEndedWithEscFirst)
{
    enum { BY_TIMEOUT_, BY_ERROR_, CLOSED_WAITING, CLOSED_AT_PROMPT, PORT_LOST, WAYS };
    const char *const ways[] = {"timeout", "ERROR", "close while it waits",
                                "close behind the prompt", "port lost while it waits"};
    enum { NEXT_HELD, NEXT_CONSOLE, NEXT_DIAL, NEXT_OPENING, NEXTS };
    const char *const nexts[] = {"a held press", "a console line", "a dial", "the next opening"};
    enum { ESC_OK, ESC_ERROR, ESC_SILENT, ESC_ANSWERS };
    const char *const escAnswers[] = {"OK", "ERROR", "nothing"};
    for (const Script *task : {&SMS, &SMS_TEXT})
        for (int way = 0; way < WAYS; ++way)
            for (int next = 0; next < NEXTS; ++next)
                for (int esc = 0; esc < ESC_ANSWERS; ++esc) {
                    const bool closed = way >= CLOSED_WAITING;
                    if (closed && next != NEXT_OPENING)
                        continue; /* a close drops what is held; the next thing is an opening */
                    if (next == NEXT_OPENING && way != PORT_LOST && esc != ESC_OK)
                        continue; /* the port closes behind ESC: its answer is never read */
                    SCOPED_TRACE(std::string(task->name) + ": its prompt ends by " + ways[way] +
                                 ", then " + nexts[next] + ", ESC answered by " + escAnswers[esc]);
                    std::vector<Row> rows = {Do([task] {
                        if (task == &SMS_TEXT)
                            sms_mode = sms_cmgf = SMS_MODE_TEXT;
                        task->start();
                    })};
                    const int cmgs = task->body - 1;
                    const Script openingSetUp = {
                        "SetUp", 0, {}, setUpSteps(true, task == &SMS_TEXT), 0, -1};
                    for (int i = 0; i < cmgs; ++i) {
                        rows.push_back(W(task->steps[i].line));
                        rows.push_back(A(task->steps[i].answer));
                    }
                    rows.push_back(W(task->steps[cmgs].line));
                    if (next == NEXT_HELD)
                        rows.push_back(Do(CONNECT.start));
                    const std::vector<Row> escAnswer = {esc == ESC_OK      ? A(OK)
                                                        : esc == ESC_ERROR ? A(ERR)
                                                                           : T(1),
                                                        esc == ESC_SILENT ? Idle() : Check([] {}),
                                                        esc == ESC_SILENT ? T(1) : Check([] {})};
                    switch (way) {
                    case BY_TIMEOUT_:
                        rows.push_back(T(6));
                        break;
                    case BY_ERROR_:
                        rows.push_back(A("\r\n+CMS ERROR: 304\r\n"));
                        break;
                    case CLOSED_AT_PROMPT:
                        rows.push_back(A("\r\n> "));
                        /* fall through */
                    case CLOSED_WAITING:
                        rows.push_back(Do([] { at_close_link(); }));
                        rows.push_back(W(ESC)); /* written by the close, before the port goes */
                        break;
                    case PORT_LOST:
                        rows.push_back(Do([] {
                            at_write_hook = portGone;
                            at_close_link();
                            at_write_hook = capture::record;
                            EXPECT_EQ(at_entry, AT_ENTRY_MESSAGE);
                        }));
                        break;
                    }
                    if (!closed) {
                        switch (next) {
                        case NEXT_HELD:
                            rows.push_back(W(ESC));
                            rows.push_back(Idle());
                            rows.insert(rows.end(), escAnswer.begin(), escAnswer.end());
                            appendWhole(rows, CONNECT);
                            break;
                        case NEXT_CONSOLE:
                            rows.push_back(Do(CONSOLE.start));
                            rows.push_back(W(ESC));
                            rows.push_back(Idle());
                            rows.insert(rows.end(), escAnswer.begin(), escAnswer.end());
                            appendWhole(rows, CONSOLE);
                            break;
                        case NEXT_DIAL:
                            rows.push_back(Do(DIAL.start));
                            rows.push_back(W(ESC)); /* the dial itself is dropped */
                            rows.push_back(Idle());
                            rows.insert(rows.end(), escAnswer.begin(), escAnswer.end());
                            rows.push_back(Idle());
                            rows.push_back(Do(DIAL.start));
                            appendWhole(rows, DIAL);
                            break;
                        case NEXT_OPENING:
                            rows.push_back(Do([] { at_close_link(); }));
                            rows.push_back(W(ESC));
                            rows.push_back(Do([] { at_init_start(); }));
                            appendWhole(rows, openingSetUp);
                            break;
                        }
                    } else {
                        rows.push_back(Do([] { at_init_start(); }));
                        if (way == PORT_LOST) {
                            /* nothing could be written: the next opening begins with ESC */
                            rows.push_back(W(ESC));
                            rows.push_back(Idle());
                            rows.insert(rows.end(), escAnswer.begin(), escAnswer.end());
                        }
                        appendWhole(rows, openingSetUp);
                    }
                    rows.push_back(Idle());
                    rows.push_back(noTaskLeft());
                    play(rows, caseSetUp);
                    if (::testing::Test::HasFailure())
                        return;
                }
}

/* A typed "AT+CMGS=" leaves the module in entry too, and the console has no Ctrl-Z: once the
   line's wait has ended, ESC goes before anything else, a typed line pressed meanwhile
   included. */
TEST(Scheduler, ATypedMessageLineIsEndedWithEsc)
{
    play({Do([] { at_console_send("at+cmgs=\"10086\"\r\n"); }), W("at+cmgs=\"10086\"\r\n"),
          A("\r\n> "), Idle(), T(6), Do(CONSOLE.start), W(ESC), Idle(), A(OK),
          W(CONSOLE.steps[0].line), A(CONSOLE.steps[0].answer), Idle(), noTaskLeft()},
         caseSetUp);
}

/* The payload's entry is fixed-length and ends by itself: a close while it is due writes the
   pressed payload, once, before the port goes. Where the port has gone, the next opening begins
   with ESC. */
TEST(Scheduler, APayloadDueAtACloseIsWrittenBeforeThePortGoes)
{
    for (bool prompted : {false, true}) {
        SCOPED_TRACE(prompted ? "behind the prompt" : "while the prompt waits");
        std::vector<Row> rows = {Do(SEND.start), W(SEND.steps[0].line)};
        if (prompted)
            rows.push_back(A("> "));
        rows.push_back(Do([] { at_close_link(); }));
        rows.push_back(W("a"));
        rows.push_back(Do([] { at_init_start(); }));
        appendWhole(rows, SET_UP);
        rows.push_back(Idle());
        rows.push_back(noTaskLeft());
        play(rows, caseSetUp);
    }
    play({Do(SEND.start), W(SEND.steps[0].line), Do([] {
              at_write_hook = portGone;
              at_close_link();
              at_write_hook = capture::record;
          }),
          Do([] { at_init_start(); }), W(ESC), A(OK), W("AT\r\n")},
         caseSetUp);
}

/* The payload goes once: a "SEND OK" that comes late is waited for the whole time, and by then
   the module has long taken the payload's length. */
TEST(Scheduler, APayloadIsWrittenOnce)
{
    play({Do(SEND.start), W(SEND.steps[0].line), A("> "), W("a"), T(13), Idle(), T(11), Idle(),
          A("\r\nSEND OK\r\n"), Idle(), noTaskLeft()},
         caseSetUp);
}

/* ESC's answer completes only ESC, and an answer later than its second is nobody's once it has
   ended: the next command is answered by its own. */
TEST(Scheduler, EscWaitsItsSecondAndALateAnswerIsNobodys)
{
    play({Do(SMS.start), W(SMS.steps[0].line), A(OK), W(SMS.steps[1].line), Do(CLOSE.start), A(ERR),
          W(ESC), T(1), Idle(), T(1), A(OK), W(CLOSE.steps[0].line), Idle(),
          A(CLOSE.steps[0].answer), W(CLOSE.steps[1].line), A(CLOSE.steps[1].answer), Idle(),
          noTaskLeft()},
         caseSetUp);
}

/* Closing the port drops what is held and what runs, a waiting console line too: nothing of
   it goes out on the next opening, whose set-up starts with "AT". */
TEST(Scheduler, ClosingThePortDropsHeldPresses)
{
    std::vector<Row> rows = {Do(SMS.start),
                             W(SMS.steps[0].line),
                             Do([] {
                                 call_active = 1;
                                 gprs_close_start();
                                 gprs_send_start("a", 1);
                                 at_console_send("AT+CSQ\r\n");
                             }),
                             Do([] { at_close_link(); }),
                             A(OK),
                             Idle(),
                             T(30),
                             Check([] {
                                 EXPECT_EQ(call_active, 0);
                                 EXPECT_EQ(task_sms_send + task_gprs_close + task_gprs_send, 0);
                                 EXPECT_EQ(at_console_waiting, 0);
                             }),
                             Do([] { at_init_start(); }),
                             Do(SEND.start)};
    appendWhole(rows, SET_UP);
    appendWhole(rows, SEND);
    rows.push_back(Idle());
    play(rows, caseSetUp);
}

/* The window may handle a press, or a mode control, before the worker has started: the
   opening's set-up still goes first, once, in the mode the window shows when it gets there. */
TEST(Scheduler, TheOpeningsSetUpGoesBeforeAPressMadeFirst)
{
    std::vector<Row> rows = {Do(SMS.start), Do([] {
                                 sms_mode = SMS_MODE_TEXT;
                                 at_init_press();
                             }),
                             Do([] { at_init_start(); })};
    appendWhole(rows, {"SetUp", 0, {}, setUpSteps(true, true), 0, -1});
    /* the module is in Text mode now: the message pressed in PDU mode sets its own first */
    rows.push_back(W("AT+CMGF=0\r\n"));
    rows.push_back(A(OK));
    appendWhole(rows, SMS);
    rows.push_back(Idle());
    rows.push_back(noTaskLeft());
    play(rows, caseSetUp);
}

/* A mode control used while the set-up runs, past its "AT+CMGF=", is held: the set-up runs
   again and sets the mode clicked. */
TEST(Scheduler, AModeControlDuringTheSetUpRunsItAgain)
{
    std::vector<Row> rows = {Do([] { at_init_start(); })};
    const std::vector<Step> first = setUpSteps(true);
    for (size_t i = 0; i < first.size(); ++i) {
        rows.push_back(W(first[i].line));
        if (first[i].expect == EXPECT_CLIP)
            rows.push_back(Do([] {
                sms_mode = SMS_MODE_TEXT;
                at_init_press();
            }));
        rows.push_back(A(first[i].answer));
    }
    appendWhole(rows, {"SetUp", 0, {}, setUpSteps(false, true), 0, -1});
    rows.push_back(Idle());
    rows.push_back(noTaskLeft());
    rows.push_back(Check([] { EXPECT_EQ(sms_cmgf, SMS_MODE_TEXT); }));
    play(rows, caseSetUp);
}

/* Text clicked while a dial waits (the set-up is held), a Text-mode message pressed, then PDU
   clicked (the set-up is held already and takes PDU when it sends): the message still reaches
   the module in Text mode, the mode it was pressed in. */
TEST(Scheduler, AMessageReachesTheModuleInItsOwnMode)
{
    std::vector<Row> rows = {Do(DIAL.start),
                             W(DIAL.steps[0].line),
                             Do([] {
                                 sms_mode = SMS_MODE_TEXT;
                                 at_init_press();
                             }),
                             Do(SMS_TEXT.start),
                             Do([] {
                                 sms_mode = SMS_MODE_PDU;
                                 at_init_press();
                             }),
                             A(OK)};
    appendWhole(rows, SET_UP);
    rows.push_back(W("AT+CMGF=1\r\n"));
    rows.push_back(A(OK));
    appendWhole(rows, SMS_TEXT);
    rows.push_back(Idle());
    rows.push_back(noTaskLeft());
    rows.push_back(Check([] { EXPECT_EQ(sms_cmgf, SMS_MODE_TEXT); }));
    play(rows, caseSetUp);
}

/* ---- console lines between the steps of a send ---- */

/* A send as the module must see it: its steps up to its "AT+CMGS=" line, that line and its
   body, and the set-up steps it runs again once a console line went between its steps. */
struct SendCase
{
    const char *name;
    int mode;
    int coding;              /* Text mode: the character set */
    uint8_t cmgf;            /* the mode the module is known to be in when it is pressed */
    std::vector<Step> setup; /* from the press to the "AT+CMGS=" line */
    std::vector<Step> again; /* run again, the mode step apart */
    Step line;
    Step body;
};

SendCase sendCase(const char *name, int mode, int coding, uint8_t cmgf)
{
    char line[AT_LINE_CMGS_SIZE];
    char body[SMS_BODY_SIZE];
    const bool text = mode == SMS_MODE_TEXT;
    pressed_message(mode, text ? "+8612345" : "8612345", "a", 1, text ? coding : SMS_DCS_7BIT,
                    "1234", line, body);
    SendCase c{name,
               mode,
               coding,
               cmgf,
               {},
               {},
               {line, "\r\n> ", 5, EXPECT_CMGS_PDU},
               {body_through_ctrl_z(body), "\r\n+CMGS: 7\r\n\r\nOK\r\n", 25, EXPECT_PDU_BODY}};
    if (cmgf != mode)
        c.setup.push_back({text ? "AT+CMGF=1\r\n" : "AT+CMGF=0\r\n", OK, 5, EXPECT_CMGF});
    const bool ucs2 = !text || coding == SMS_TEXT_UCS2;
    const Step cscs = {ucs2 ? "AT+CSCS=\"UCS2\"\r\n" : "AT+CSCS=\"GSM\"\r\n", OK, 5, EXPECT_CSCS};
    c.setup.push_back(cscs);
    if (text) {
        const Step csmp = {ucs2 ? "AT+CSMP=17,167,0,24\r\n" : "AT+CSMP=17,167,0,240\r\n", OK, 5,
                           EXPECT_CSMP};
        c.setup.push_back(csmp);
        c.again = {cscs, csmp};
    }
    return c;
}

void pressSend(const SendCase &c)
{
    sms_mode = (uint8_t)c.mode;
    sms_cmgf = c.cmgf;
    sms_text_coding = (uint8_t)c.coding;
    sms_send_start("12345", "a", 1, SMS_DCS_7BIT);
}

const SendCase SEND_CASES[] = {
    sendCase("PDU", SMS_MODE_PDU, SMS_TEXT_GSM, SMS_MODE_PDU),
    sendCase("PDU, mode unknown", SMS_MODE_PDU, SMS_TEXT_GSM, SMS_MODE_UNKNOWN),
    sendCase("Text GSM", SMS_MODE_TEXT, SMS_TEXT_GSM, SMS_MODE_TEXT),
    sendCase("Text UCS2", SMS_MODE_TEXT, SMS_TEXT_UCS2, SMS_MODE_TEXT),
    sendCase("Text UCS2, mode unknown", SMS_MODE_TEXT, SMS_TEXT_UCS2, SMS_MODE_UNKNOWN),
};

/* The mode an accepted console line leaves the module in. */
uint8_t modeAfter(const std::string &line, bool accepted, uint8_t before)
{
    if (!accepted)
        return before;
    if (line == "AT+CMGF=0\r\n")
        return SMS_MODE_PDU;
    if (line == "AT+CMGF=1\r\n")
        return SMS_MODE_TEXT;
    return before;
}

/* A console line that goes between two steps of a send, whatever it is and whatever the module
   answers it, makes the send run its set-up again right before its "AT+CMGS=" line: the mode
   where the module is not known to be in the send's own, and in Text mode the character set and
   the coding scheme. The line and body then go in the send's own mode and set. */
TEST(Scheduler, AConsoleLineBetweenASendsStepsIsFollowedBeforeItsLine)
{
    const char *const lines[] = {"AT+CMGF=0\r\n",          "AT+CMGF=1\r\n",
                                 "AT+CSCS=\"GSM\"\r\n",    "AT+CSCS=\"UCS2\"\r\n",
                                 "AT+CSMP=17,167,0,0\r\n", "AT+CSQ\r\n"};
    for (const SendCase &c : SEND_CASES)
        for (const char *line : lines)
            for (bool accepted : {true, false})
                for (size_t k = 1; k <= c.setup.size(); ++k)
                    for (bool whileWaiting : {false, true}) {
                        SCOPED_TRACE(std::string(c.name) + ": console " + show(line) +
                                     (accepted ? " accepted" : " refused") + " in front of step " +
                                     std::to_string(k) +
                                     (whileWaiting ? ", typed while a step waits" : ""));
                        std::vector<Row> rows = {Do([&c] { pressSend(c); })};
                        for (size_t i = 0; i < k; ++i) {
                            rows.push_back(W(c.setup[i].line));
                            if (i + 1 == k && whileWaiting)
                                rows.push_back(Do([line] { at_console_send(line); }));
                            rows.push_back(A(c.setup[i].answer));
                        }
                        if (!whileWaiting)
                            rows.push_back(Do([line] { at_console_send(line); }));
                        rows.push_back(W(line));
                        rows.push_back(A(accepted ? OK : ERR));
                        /* the first step has set the mode where it was not known */
                        const uint8_t before = (uint8_t)c.mode;
                        for (size_t i = k; i < c.setup.size(); ++i) {
                            rows.push_back(W(c.setup[i].line));
                            rows.push_back(A(c.setup[i].answer));
                        }
                        if (modeAfter(line, accepted, before) != c.mode) {
                            rows.push_back(
                                W(c.mode == SMS_MODE_PDU ? "AT+CMGF=0\r\n" : "AT+CMGF=1\r\n"));
                            rows.push_back(A(OK));
                        }
                        for (const Step &s : c.again) {
                            rows.push_back(W(s.line));
                            rows.push_back(A(s.answer));
                        }
                        rows.push_back(W(c.line.line));
                        rows.push_back(A(c.line.answer));
                        rows.push_back(W(c.body.line));
                        rows.push_back(A(c.body.answer));
                        rows.push_back(Idle());
                        rows.push_back(noTaskLeft());
                        rows.push_back(Check([&c] { EXPECT_EQ(sms_cmgf, c.mode); }));
                        play(rows, caseSetUp);
                        if (::testing::Test::HasFailure())
                            return;
                    }
}

/* From the first step run again to the "AT+CMGS=" line a console line waits; it goes once the
   body has its answer. A step run again that the module refuses ends the send there: no
   "AT+CMGS=" line goes. */
TEST(Scheduler, TheStepsRunAgainGoTogetherWithTheLine)
{
    const SendCase &text = SEND_CASES[2];
    /* the console sets PDU mode between the two steps of a Text-mode send */
    const std::vector<Row> firstSteps = {Do([&] { pressSend(text); }),
                                         W(text.setup[0].line),
                                         A(OK),
                                         Do([] { at_console_send("AT+CMGF=0\r\n"); }),
                                         W("AT+CMGF=0\r\n"),
                                         A(OK),
                                         W(text.setup[1].line),
                                         A(OK)};
    std::vector<Row> rows = firstSteps;
    rows.insert(rows.end(), {W("AT+CMGF=1\r\n"), Do([] { at_console_send("AT+CSQ\r\n"); }), A(OK),
                             W(text.again[0].line), A(OK), W(text.again[1].line), A(OK),
                             W(text.line.line), A(text.line.answer), W(text.body.line), Idle(),
                             A(text.body.answer), W("AT+CSQ\r\n"), A(OK), Idle(), noTaskLeft()});
    play(rows, caseSetUp);
    for (size_t refused = 0; refused < 3; ++refused) {
        SCOPED_TRACE("step " + std::to_string(refused) + " run again refused");
        rows = firstSteps;
        const std::vector<std::string> again = {"AT+CMGF=1\r\n", text.again[0].line,
                                                text.again[1].line};
        for (size_t i = 0; i <= refused; ++i) {
            rows.push_back(W(again[i]));
            rows.push_back(A(i == refused ? ERR : OK));
        }
        rows.push_back(Idle());
        rows.push_back(noTaskLeft());
        play(rows, caseSetUp);
    }
    /* a console mode line that got no answer leaves the mode unknown: the send sets its own */
    for (const SendCase *c : {&SEND_CASES[0], &text}) {
        SCOPED_TRACE(c->name);
        const bool pdu = c->mode == SMS_MODE_PDU;
        rows = {Do([c] { pressSend(*c); }),
                W(c->setup[0].line),
                Do([pdu] { at_console_send(pdu ? "AT+CMGF=1\r\n" : "AT+CMGF=0\r\n"); }),
                A(OK),
                W(pdu ? "AT+CMGF=1\r\n" : "AT+CMGF=0\r\n"),
                T(6)};
        for (size_t i = 1; i < c->setup.size(); ++i)
            rows.insert(rows.end(), {W(c->setup[i].line), A(OK)});
        rows.insert(rows.end(), {W(pdu ? "AT+CMGF=0\r\n" : "AT+CMGF=1\r\n"), A(OK)});
        for (const Step &step : c->again)
            rows.insert(rows.end(), {W(step.line), A(OK)});
        rows.insert(rows.end(), {W(c->line.line), A(c->line.answer), W(c->body.line),
                                 A(c->body.answer), Idle(), noTaskLeft()});
        play(rows, caseSetUp);
    }
    /* a PDU send in the mode the module is in runs nothing again */
    const SendCase &pdu = SEND_CASES[0];
    play({Do([&] { pressSend(pdu); }), W(pdu.setup[0].line),
          Do([] { at_console_send("AT+CSCS=\"GSM\"\r\n"); }), A(OK), W("AT+CSCS=\"GSM\"\r\n"),
          A(OK), W(pdu.line.line), A(pdu.line.answer), W(pdu.body.line), A(pdu.body.answer), Idle(),
          noTaskLeft()},
         caseSetUp);
}

} // namespace
