/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send.
 */
#include "at_tasks.h"

#include <stdio.h>
#include <string.h>

#include "at_scan.h"
#include "sms_pdu.h"
#include "sms_text.h"

#define AT_TICKS 5       /* most commands */
#define AT_TICKS_LONG 25 /* message bodies, payloads and the TCP/IP commands */

/* One step of a task: the command and argument that at_build_line joins in at_line, or a
   send function for a step whose line is made otherwise. A step with a when function is sent
   only if that says so; otherwise the task passes over it. */
struct AtStep
{
    const char *cmd;
    const char *arg;
    int expect;
    int ticks;
    void (*send)(const AtStep *s);
    bool (*when)(void);
};

/* A task's steps. */
struct AtSteps
{
    const AtStep *step;
    int count;
};

template <int N> static AtSteps steps_of(const AtStep (&table)[N])
{
    return AtSteps{table, N};
}

static void send_line(const AtStep *s, const char *arg)
{
    at_build_line(at_line, s->cmd, arg);
    at_send_command(at_line, s->expect, s->ticks);
}

/* The scanner notes the set from the line as it is written (at_scan_written). */
static void send_cscs(const AtStep *s, uint8_t set)
{
    send_line(s, set == SMS_TEXT_UCS2 ? "\"UCS2\"" : "\"GSM\"");
}

static void send_cscs_ucs2(const AtStep *s)
{
    send_cscs(s, SMS_TEXT_UCS2);
}

/* ---- module set-up ---- */

/* "AT" only asks whether the module is there: after a command succeeded it is. */
static bool init_needs_at(void)
{
    return at_step_ok == 0;
}

/* Without "AT+CSDH=1" a Text-mode "+CMT:" lacks its header fields. */
static bool init_in_text_mode(void)
{
    return sms_mode == SMS_MODE_TEXT;
}

static void send_cmgf(const AtStep *s)
{
    send_line(s, sms_mode == SMS_MODE_PDU ? "0" : "1");
}

static void send_csca(const AtStep *)
{
    at_set_sca("?");
}

static const AtStep init_steps[] = {
    {"AT", "", EXPECT_AT, AT_TICKS, nullptr, init_needs_at},
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_cscs_ucs2, nullptr},
    {"AT+CNMI=", "2,2,0,1", EXPECT_CNMI, AT_TICKS, nullptr, nullptr},
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_cmgf, nullptr},
    {"AT+CSDH=", "1", EXPECT_CSDH, AT_TICKS, nullptr, init_in_text_mode},
    {"AT+CLIP=", "1", EXPECT_CLIP, AT_TICKS, nullptr, nullptr},
    {"AT+CSCA", "?", EXPECT_CSCA, AT_TICKS, send_csca, nullptr},
};

void at_set_sca(const char *arg)
{
    at_build_line(at_line, "AT+CSCA", arg);
    at_send_command(at_line, EXPECT_CSCA, AT_TICKS);
}

/* A set-up running when the link opens anew starts over. */
void at_init_start(void)
{
    at_step_ok = 0; /* a new link: "AT" first */
    sms_pdu_dcs = SMS_DCS_UCS2;
    sms_text_coding = SMS_TEXT_GSM;
    sms_cscs = 0; /* neither is known again until the set-up's line is accepted */
    sms_cmgf = SMS_MODE_UNKNOWN;
    strcpy(gprs_host, AT_DEFAULT_HOST);
    strcpy(gprs_port, AT_DEFAULT_PORT);
    if (at_task == AT_TASK_INIT) {
        at_task_step[AT_TASK_INIT] = 0;
        task_init = 1;
    } else {
        at_task_hold(AT_TASK_INIT, true);
    }
}

/* A set-up held already reads the new mode when it sends "AT+CMGF=". */
void at_init_press(void)
{
    if (!at_task_held(AT_TASK_INIT))
        at_task_hold(AT_TASK_INIT, false);
}

/* ---- starters ---- */

/* A press is held behind those before it; dropped while the task is pressed already. */
static bool at_press(int task)
{
    if (*at_task_flag[task] == 1)
        return false;
    at_task_hold(task, false);
    return true;
}

/* The number as it goes into the message: blanks and dashes dropped, then the country prefix
   by length. Only digits behind an optional leading "+" reach a unit or a command line: the
   module would refuse anything else without saying why. */
static bool sms_destination(const char *number, char *dest)
{
    char typed[SMS_NUMBER_SIZE];
    size_t n = 0;
    for (const char *c = number; *c != '\0'; ++c) {
        if (*c == ' ' || *c == '-')
            continue;
        if (n == sizeof typed - 1)
            return false;
        typed[n++] = *c;
    }
    typed[n] = '\0';
    if (n <= SMS_LOCAL_NUMBER_MAX) {
        strcpy(dest, SMS_COUNTRY_PREFIX);
        if (strlen(dest) + n >= SMS_NUMBER_SIZE)
            return false;
        strcat(dest, typed);
    } else {
        strcpy(dest, typed);
    }
    const char *digits = dest[0] == '+' ? dest + 1 : dest;
    size_t count = strlen(digits);
    if (count == 0 || count > SMS_DIGITS_MAX || n == 0)
        return false; /* a message typed with no number would go to the prefix */
    for (const char *c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

void sms_send_start(const char *number, const void *data, unsigned char len, int dcs)
{
    if (task_sms_send == 1)
        return;
    if (number == nullptr)
        number = "";
    if (len > SMS_UD_MAX || (data == nullptr && len > 0))
        return;
    char dest[SMS_NUMBER_SIZE];
    if (!sms_destination(number, dest))
        return;
    if (sms_mode == SMS_MODE_PDU) {
        memset(&sms_out_pdu, 0, sizeof sms_out_pdu);
        strcpy(sms_out_pdu.tpa, dest);
        sms_out_pdu.dcs = (uint8_t)dcs;
        if (len > 0)
            memcpy(sms_out_pdu.ud, data, len);
        sms_out_pdu.ud_len = len;
    } else {
        /* the type of number goes with the number: "+" is international, as in a unit */
        memset(&sms_out_text, 0, sizeof sms_out_text);
        if (dest[0] != '+')
            sms_out_text.tpa[0] = '+';
        strcat(sms_out_text.tpa, dest);
        sms_out_text.coding = sms_text_coding;
        if (len > 0)
            memcpy(sms_out_text.text, data, len);
        sms_out_text.len = len;
    }
    sms_out_mode = sms_mode;
    at_press(AT_TASK_SMS_SEND);
}

void gprs_connect_start(void)
{
    at_press(AT_TASK_GPRS_CONNECT);
}

void gprs_close_start(void)
{
    at_press(AT_TASK_GPRS_CLOSE);
}

/* A press while the send is pressed leaves the payload alone: its length may have gone out. An
   empty payload would be an "AT+CIPSEND=0", which the module refuses. */
void gprs_send_start(const void *data, int len)
{
    if (task_gprs_send == 1)
        return;
    if (len <= 0 || len > GPRS_TX_MAX || data == nullptr)
        return;
    memcpy(gprs_tx_data, data, (size_t)len);
    gprs_tx_len = len;
    at_press(AT_TASK_GPRS_SEND);
}

bool gprs_set_server(const char *host, const char *port)
{
    if (host == nullptr || port == nullptr)
        return false;
    if (strlen(host) >= GPRS_HOST_SIZE || strlen(port) >= GPRS_PORT_SIZE)
        return false;
    strcpy(gprs_host, host);
    strcpy(gprs_port, port);
    return true;
}

/* ---- SMS send ---- */

/* A message goes to a module in its own mode, whatever was clicked since its press. */
static bool sms_mode_unknown_or_other(void)
{
    return sms_cmgf != sms_out_mode;
}

static void send_out_cmgf(const AtStep *s)
{
    send_line(s, sms_out_mode == SMS_MODE_PDU ? "0" : "1");
}

/* From this line on the module takes everything up to Ctrl-Z for the message. */
static void send_cmgs_line(const AtStep *s)
{
    sms_recheck = 0;
    at_entry = AT_ENTRY_MESSAGE;
    at_send_command(sms_out_line, s->expect, s->ticks);
}

/* The unit is built now, with the service centre known now. */
static void send_pdu_cmgs(const AtStep *s)
{
    SmsPduRecord rec = sms_out_pdu;
    memcpy(rec.sca, sms_pdu_rec.sca, sizeof rec.sca - 1);
    rec.sca[sizeof rec.sca - 1] = '\0';
    pdu_build_cmgs(&rec, sms_out_line, sms_body);
    send_cmgs_line(s);
}

static void send_text_cmgs(const AtStep *s)
{
    sms_text_build_cmgs(&sms_out_text, sms_out_line, sms_body);
    send_cmgs_line(s);
}

/* Through its Ctrl-Z, not to a zero byte: in the GSM set code 0 is "@". */
static void send_body(const AtStep *s)
{
    const char *ctrl_z = (const char *)memchr(sms_body, AT_CTRL_Z, SMS_BODY_SIZE);
    const int len =
        ctrl_z != nullptr ? (int)(ctrl_z - sms_body) + 1 : (int)strnlen(sms_body, SMS_BODY_SIZE);
    if (at_send(sms_body, len, AT_WRITE_BODY, s->expect, s->ticks))
        at_entry = AT_ENTRY_NONE;
}

static void send_text_cscs(const AtStep *s)
{
    send_cscs(s, sms_out_text.coding == SMS_TEXT_UCS2 ? SMS_TEXT_UCS2 : SMS_TEXT_GSM);
}

static void send_text_csmp(const AtStep *s)
{
    send_line(s, sms_out_text.coding == SMS_TEXT_UCS2 ? "17,167,0,24" : "17,167,0,240");
}

/* ---- a console line between the send's steps ---- */

/* The console may have changed the mode, the set or the coding scheme under the send: its own
   go again, and nothing typed goes between them and the "AT+CMGS=" line. */
static bool sms_recheck_due(void)
{
    return sms_recheck == 1;
}

static bool sms_recheck_mode(void)
{
    return sms_recheck_due() && sms_mode_unknown_or_other();
}

/* The steps that go again are those sent only when the console went in between. */
static bool runs_again(const AtStep *s)
{
    return s->when == sms_recheck_due || s->when == sms_recheck_mode;
}

/* A PDU unit and its line do not depend on the character set: only the mode goes again. */
static const AtStep sms_pdu_steps[] = {
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_out_cmgf, sms_mode_unknown_or_other},
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_cscs_ucs2, nullptr},
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_out_cmgf, sms_recheck_mode},
    {nullptr, nullptr, EXPECT_CMGS_PDU, AT_TICKS, send_pdu_cmgs, nullptr},
    {nullptr, nullptr, EXPECT_PDU_BODY, AT_TICKS_LONG, send_body, nullptr},
};

static const AtStep sms_text_steps[] = {
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_out_cmgf, sms_mode_unknown_or_other},
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_text_cscs, nullptr},
    {"AT+CSMP=", nullptr, EXPECT_CSMP, AT_TICKS, send_text_csmp, nullptr},
    {"AT+CMGF=", nullptr, EXPECT_CMGF, AT_TICKS, send_out_cmgf, sms_recheck_mode},
    {"AT+CSCS=", nullptr, EXPECT_CSCS, AT_TICKS, send_text_cscs, sms_recheck_due},
    {"AT+CSMP=", nullptr, EXPECT_CSMP, AT_TICKS, send_text_csmp, sms_recheck_due},
    {nullptr, nullptr, EXPECT_CMGS_TEXT, AT_TICKS, send_text_cmgs, nullptr},
    {nullptr, nullptr, EXPECT_TEXT_BODY, AT_TICKS_LONG, send_body, nullptr},
};

/* ---- GPRS ---- */

/* Host and port as they stand now, each read no further than its field. */
static void send_cipstart(const AtStep *s)
{
    char arg[GPRS_START_ARG_SIZE];
    snprintf(arg, sizeof arg, "\"%s\",\"%.*s\",\"%.*s\"", gprs_udp == 1 ? "UDP" : "TCP",
             (int)strnlen(gprs_host, GPRS_HOST_SIZE - 1), gprs_host,
             (int)strnlen(gprs_port, GPRS_PORT_SIZE - 1), gprs_port);
    send_line(s, arg);
}

static const AtStep gprs_connect_steps[] = {
    {"AT+CGCLASS=", "\"B\"", EXPECT_CGCLASS, AT_TICKS, nullptr, nullptr},
    {"AT+CGDCONT=", "1,\"IP\",\"CMNET\"", EXPECT_CGDCONT, AT_TICKS, nullptr, nullptr},
    {"AT+CIPHEAD=", "1", EXPECT_CIPHEAD, AT_TICKS, nullptr, nullptr},
    {"AT+CGATT=", "1", EXPECT_CGATT, AT_TICKS, nullptr, nullptr},
    {"AT+CIPCSGP=", "1,\"CMNET\"", EXPECT_CIPCSGP, AT_TICKS, nullptr, nullptr},
    {"AT+CIPSTART=", nullptr, EXPECT_CIPSTART, AT_TICKS_LONG, send_cipstart, nullptr},
};

static const AtStep gprs_close_steps[] = {
    {"AT+CIPCLOSE", "", EXPECT_CIPCLOSE, AT_TICKS_LONG, nullptr, nullptr},
    {"AT+CIPSHUT", "", EXPECT_CIPSHUT, AT_TICKS_LONG, nullptr, nullptr},
};

static int gprs_tx_count(void)
{
    if (gprs_tx_len < 0)
        return 0;
    return gprs_tx_len > GPRS_TX_MAX ? GPRS_TX_MAX : gprs_tx_len;
}

/* "=<n>\r" and then at_build_line's CR LF: the line ends CR CR LF. From it on the module
   takes the next n bytes for the payload. */
static void send_cipsend(const AtStep *s)
{
    char arg[16];
    snprintf(arg, sizeof arg, "=%d\r", gprs_tx_count());
    at_entry = AT_ENTRY_PAYLOAD;
    send_line(s, arg);
}

static void send_payload(const AtStep *s)
{
    if (at_send_data((const char *)gprs_tx_data, s->expect, gprs_tx_count(), s->ticks))
        at_entry = AT_ENTRY_NONE;
}

static const AtStep gprs_send_steps[] = {
    {"AT+CIPSEND", nullptr, EXPECT_CIPSEND, AT_TICKS, send_cipsend, nullptr},
    {nullptr, nullptr, EXPECT_GPRS_DATA, AT_TICKS_LONG, send_payload, nullptr},
};

/* ---- the scheduler ---- */

static AtSteps init_task_steps(void)
{
    return steps_of(init_steps);
}

/* The mode of the press, not the one the window shows now: a mode control raises the set-up,
   which runs after the send. */
static AtSteps sms_task_steps(void)
{
    return sms_out_mode == SMS_MODE_PDU ? steps_of(sms_pdu_steps) : steps_of(sms_text_steps);
}

static AtSteps gprs_connect_task_steps(void)
{
    return steps_of(gprs_connect_steps);
}

static AtSteps gprs_close_task_steps(void)
{
    return steps_of(gprs_close_steps);
}

static AtSteps gprs_send_task_steps(void)
{
    return steps_of(gprs_send_steps);
}

static AtSteps (*const at_task_steps[AT_TASK_COUNT])(void) = {
    init_task_steps,       sms_task_steps,       gprs_connect_task_steps,
    gprs_close_task_steps, gprs_send_task_steps,
};

/* The module answers these with a prompt and takes what it receives next for the body. */
static bool opens_prompt(int expect)
{
    return expect == EXPECT_CMGS_PDU || expect == EXPECT_CMGS_TEXT || expect == EXPECT_CIPSEND;
}

bool at_body_due(void)
{
    if (at_task >= AT_TASK_COUNT)
        return false;
    AtSteps steps = at_task_steps[at_task]();
    int done = at_task_step[at_task];
    return done > 0 && done <= steps.count && opens_prompt(steps.step[done - 1].expect);
}

uint8_t at_in_step;

/* Sends the running task's next step; false when the task has ended instead. */
static bool at_task_advance(int task)
{
    AtSteps steps = at_task_steps[task]();
    int next = at_task_step[task];
    if (*at_task_flag[task] != 1 || (next > 0 && at_step_ok == 0)) {
        at_task_end(task); /* lowered by hand, or its last command did not succeed */
        return false;
    }
    while (next < steps.count && steps.step[next].when != nullptr && !steps.step[next].when())
        next++;
    if (next >= steps.count) {
        at_task_end(task);
        return false;
    }
    const AtStep *s = &steps.step[next];
    at_task_step[task] = (uint8_t)(next + 1);
    at_in_step = 1;
    if (s->send != nullptr)
        s->send(s);
    else
        send_line(s, s->arg);
    at_in_step = 0;
    return true;
}

/* A flag raised by hand counts as a press, in poll order; a held task whose flag was lowered
   by hand is no longer held. */
static void at_note_flags(void)
{
    for (int task = 0; task < AT_TASK_COUNT; ++task) {
        const bool held = at_task_held(task);
        if (*at_task_flag[task] == 1 && !held && at_task != task)
            at_task_hold(task, false);
        else if (*at_task_flag[task] != 1 && held)
            at_task_end(task);
    }
}

static bool opens_prompt_step(const AtStep *s)
{
    return opens_prompt(s->expect);
}

/* The running send has gone past a step that is: sent, or passed over on the way to a later. */
static bool sms_passed(bool (*is)(const AtStep *))
{
    if (at_task != AT_TASK_SMS_SEND)
        return false;
    AtSteps steps = sms_task_steps();
    for (int i = 0; i < at_task_step[AT_TASK_SMS_SEND] && i < steps.count; ++i)
        if (is(&steps.step[i]))
            return true;
    return false;
}

/* A console line waits while a send runs its steps again up to its "AT+CMGS=" line, which
   ends sms_recheck. */
static bool at_console_may_go(void)
{
    return at_console_waiting == 1 && !(sms_recheck == 1 && sms_passed(runs_again));
}

/* A typed "AT+CMGS=" puts the module in entry as the task's does; the console has no Ctrl-Z to
   end it, so it is ended with ESC before the next write. */
static void at_console_write(void)
{
    at_console_waiting = 0;
    if (at_task == AT_TASK_SMS_SEND && at_task_step[AT_TASK_SMS_SEND] > 0 &&
        !sms_passed(opens_prompt_step))
        sms_recheck = 1;
    if (at_is_command(at_console_line, strlen(at_console_line), "AT+CMGS="))
        at_entry = AT_ENTRY_MESSAGE;
    at_send_command(at_console_line, EXPECT_CONSOLE, AT_TICKS);
}

/* At most one command a pass: the body a prompt waits for; else ESC for an entry left open, a
   waiting console line, the running task's next step or, once it has ended, the first step of
   the task held longest. */
static void at_run_tasks(void)
{
    at_note_flags();
    while (at_waiting != 1) {
        if (!at_body_due()) {
            if (at_entry != AT_ENTRY_NONE) {
                at_end_entry();
                return;
            }
            if (at_console_may_go()) {
                at_console_write();
                return;
            }
        }
        if (at_task >= AT_TASK_COUNT) {
            if (at_held_count == 0)
                return;
            const int task = at_held[0];
            memmove(at_held, at_held + 1, --at_held_count);
            at_task = (uint8_t)task;
            at_task_step[task] = 0;
        }
        if (at_task_advance(at_task))
            return;
    }
}

void at_poll(void)
{
    at_run_tasks();
    if (at_second_tick == 1) {
        at_second_tick = 0;
        at_tick();
    }
}

bool at_exchange_free(void)
{
    if (at_waiting == 1 || at_body_due())
        return false;
    if (at_entry != AT_ENTRY_NONE) {
        at_end_entry();
        return false;
    }
    return true;
}

void at_console_send(const char *line)
{
    if (line == nullptr || at_body_due() || at_console_waiting == 1)
        return;
    const size_t n = strlen(line);
    if (n >= AT_CONSOLE_SIZE)
        return;
    memcpy(at_console_line, line, n + 1);
    at_console_waiting = 1;
    if (at_exchange_free() && at_console_may_go())
        at_console_write();
}
