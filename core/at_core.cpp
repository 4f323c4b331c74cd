/*
 * AT core: global state and the command exchange (send, tick, reset).
 */
#include "at_core.h"

#include <mutex>
#include <string.h>

#include "at_scan.h"

uint8_t at_waiting;
int32_t at_expect;
uint8_t at_ticks;
uint8_t at_step_ok;
uint8_t at_cmd_task = AT_TASK_NONE;
uint8_t at_entry;
at_write_fn at_write_hook;
char at_line[AT_LINE_SIZE];
char *at_call_buf;
char at_call_buf_store[AT_CALL_BUF_SIZE];
char sms_body[SMS_BODY_SIZE];
uint8_t at_second_tick;

char *at_rx_buf;
char at_rx_buf_store[AT_RX_BUF_SIZE + 1];
uint32_t *at_rx_len;
uint32_t at_rx_len_store;
int32_t *at_rx_fill;
int32_t at_rx_fill_store;
int32_t at_keyword_count = AT_KEYWORD_COUNT;

uint8_t task_init;
uint8_t task_sms_send;
uint8_t evt_sms_received;
uint8_t evt_gprs_data;
uint8_t task_gprs_connect;
uint8_t task_gprs_close;
uint8_t task_gprs_send;

uint8_t *const at_task_flag[AT_TASK_COUNT] = {
    &task_init, &task_sms_send, &task_gprs_connect, &task_gprs_close, &task_gprs_send,
};
uint8_t at_task = AT_TASK_NONE;
uint8_t at_task_step[AT_TASK_COUNT];
uint8_t at_held[AT_TASK_COUNT];
uint8_t at_held_count;
char at_console_line[AT_CONSOLE_SIZE];
uint8_t at_console_waiting;

uint8_t call_ringing;
uint8_t call_active;
char clip_number[CLIP_NUMBER_SIZE];
uint8_t clip_ready;
uint8_t call_ended;
uint8_t call_began;

uint8_t sms_cscs;
uint8_t sms_cscs_asked;
uint8_t sms_cmgf = SMS_MODE_UNKNOWN;
uint8_t sms_cmgf_asked = SMS_MODE_UNKNOWN;
uint8_t sms_mode;
uint8_t sms_pdu_dcs;
uint8_t sms_text_coding;
SmsPduRecord sms_pdu_rec;
SmsTextRecord sms_text_rec;
uint8_t sms_out_mode;
SmsPduRecord sms_out_pdu;
SmsTextRecord sms_out_text;
char sms_out_line[AT_LINE_CMGS_SIZE];
uint8_t sms_recheck;

uint8_t gprs_udp;
char gprs_host[GPRS_HOST_SIZE];
char gprs_port[GPRS_PORT_SIZE];
uint8_t gprs_tx_data[GPRS_TX_MAX];
int32_t gprs_tx_len;
uint8_t gprs_rx_data[GPRS_RX_MAX + 1];
int32_t gprs_rx_len;

static std::mutex at_state_mutex;

void at_lock(void)
{
    at_state_mutex.lock();
}

void at_unlock(void)
{
    at_state_mutex.unlock();
}

/* Set while a task's step runs (at_tasks.cpp): what it sends is that task's command. */
extern uint8_t at_in_step;

/* The expectation is in place before the first byte leaves: the window thread may scan the
   answer while the write is still under way. A command no task sent leaves the running task's
   last result alone. */
static void at_expect_answer(int expect, int ticks)
{
    at_waiting = 1;
    at_ticks = (uint8_t)(ticks & 0xFF);
    at_expect = expect;
    at_cmd_task = at_in_step ? at_task : (uint8_t)AT_TASK_NONE;
    if (at_cmd_task != AT_TASK_NONE)
        at_step_ok = 0;
}

static bool at_write(const char *data, int len, int kind)
{
    if (at_write_hook == nullptr)
        return false;
    at_scan_written(data, len, kind);
    return at_write_hook(data, len);
}

bool at_send(const char *data, int len, int kind, int expect, int ticks)
{
    at_expect_answer(expect, ticks);
    if (len < 0)
        len = 0;
    return at_write(data, len, kind);
}

bool at_send_command(const char *line, int expect, int ticks)
{
    return at_send(line, (int)strlen(line), AT_WRITE_COMMAND, expect, ticks);
}

bool at_send_data(const char *data, int expect, int len, int ticks)
{
    return at_send(data, len, AT_WRITE_PAYLOAD, expect, ticks);
}

void at_build_line(char *dst, const char *cmd, const char *arg)
{
    static const size_t room = AT_LINE_SIZE - 3; /* CR, LF, zero byte */
    size_t n = strlen(cmd);
    if (n > room)
        n = room;
    memcpy(dst, cmd, n);
    size_t a = strlen(arg);
    if (a > room - n)
        a = room - n;
    memcpy(dst + n, arg, a);
    n += a;
    dst[n++] = '\r';
    dst[n++] = '\n';
    dst[n] = '\0';
}

/* A late "SEND OK" is waited for the whole time: by then the module has taken the payload's
   length and is back in command mode, so a second copy would go to its command parser. */
void at_tick(void)
{
    if (at_waiting != 1)
        return;
    if (at_ticks > 0) {
        at_ticks--;
        return;
    }
    if (at_expect == EXPECT_CIPSEND) {
        /* Some modules send no prompt: go on with the payload. */
        at_complete();
        return;
    }
    at_scan_timed_out();
    at_fail();
}

static void at_drop_command(void)
{
    at_waiting = 0;
    at_expect = EXPECT_NONE;
    at_cmd_task = AT_TASK_NONE;
}

/* at_step_ok first: the worker's step looks at at_waiting before at_step_ok. */
void at_complete(void)
{
    if (at_waiting == 1 && at_cmd_task != AT_TASK_NONE)
        at_step_ok = 1;
    at_drop_command();
}

/* With nothing outstanding a failure is nobody's answer: it ends nothing. */
void at_fail(void)
{
    if (at_waiting != 1)
        return;
    if (at_cmd_task != AT_TASK_NONE)
        at_reset_all();
    else
        at_drop_command();
}

void call_set_state(uint8_t ringing, uint8_t active)
{
    if ((call_ringing == 1 || call_active == 1) && ringing != 1 && active != 1)
        call_ended++;
    if (ringing == 1 && call_ringing != 1)
        call_began++;
    call_ringing = ringing;
    call_active = active;
}

void call_set_up(void)
{
    call_began++;
    call_set_state(0, 1);
}

bool at_task_held(int task)
{
    for (int i = 0; i < at_held_count; ++i)
        if (at_held[i] == task)
            return true;
    return false;
}

static void at_unhold(int task)
{
    int w = 0;
    for (int i = 0; i < at_held_count; ++i)
        if (at_held[i] != task)
            at_held[w++] = at_held[i];
    at_held_count = (uint8_t)w;
}

void at_task_hold(int task, bool first)
{
    if (task < 0 || task >= AT_TASK_COUNT)
        return;
    at_unhold(task);
    if (first) {
        memmove(at_held + 1, at_held, at_held_count);
        at_held[0] = (uint8_t)task;
    } else {
        at_held[at_held_count] = (uint8_t)task;
    }
    at_held_count++;
    *at_task_flag[task] = 1;
}

void at_task_end(int task)
{
    if (task < 0 || task >= AT_TASK_COUNT)
        return;
    if (task == AT_TASK_SMS_SEND)
        sms_recheck = 0;
    if (at_task == task) {
        at_task = AT_TASK_NONE;
        at_task_step[task] = 0;
        if (!at_task_held(task))
            *at_task_flag[task] = 0;
        return;
    }
    at_unhold(task);
    at_task_step[task] = 0;
    *at_task_flag[task] = 0;
}

/* The receive events stay: a message or frame that came is shown whatever became of the
   command that was outstanding meanwhile. A payload's entry ends with the failure of its
   "AT+CIPSEND=" (the module refused it); a message's stays open for ESC. */
void at_reset_all(void)
{
    at_step_ok = 0;
    at_drop_command();
    if (at_entry == AT_ENTRY_PAYLOAD)
        at_entry = AT_ENTRY_NONE;
    at_task_end(at_task);
}

#define AT_ESC_TICKS 1 /* ESC's answer is waited for one whole second */

bool at_end_entry(void)
{
    if (at_entry == AT_ENTRY_NONE)
        return true;
    static const char esc[] = {AT_ESC};
    if (!at_send(esc, 1, AT_WRITE_ESC, EXPECT_ESC, AT_ESC_TICKS))
        return false;
    at_entry = AT_ENTRY_NONE;
    return true;
}

/* The payload's entry is fixed-length and ends by itself once the pressed payload is in. */
static void at_end_entry_for_close(void)
{
    if (at_entry == AT_ENTRY_PAYLOAD) {
        int len = gprs_tx_len < 0 ? 0 : gprs_tx_len > GPRS_TX_MAX ? GPRS_TX_MAX : gprs_tx_len;
        if (at_send((const char *)gprs_tx_data, len, AT_WRITE_PAYLOAD, EXPECT_GPRS_DATA, 0))
            at_entry = AT_ENTRY_NONE;
        else
            at_entry = AT_ENTRY_MESSAGE; /* not written: the next opening begins with ESC */
        return;
    }
    at_end_entry();
}

void at_close_link(void)
{
    at_end_entry_for_close();
    at_step_ok = 0;
    at_drop_command();
    at_task_end(at_task);
    for (int task = 0; task < AT_TASK_COUNT; ++task)
        at_task_end(task); /* held, or raised by hand */
    at_console_waiting = 0;
    call_set_state(0, 0);
    /* a part of a response kept from the old line must not be joined to the next one's */
    if (at_rx_len != nullptr)
        *at_rx_len = 0;
    if (at_rx_fill != nullptr)
        *at_rx_fill = 0;
    at_scan_reset(); /* an echo awaited from the old line too */
}
