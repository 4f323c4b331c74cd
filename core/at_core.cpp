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

uint8_t call_ringing;
uint8_t call_active;
char clip_number[CLIP_NUMBER_SIZE];
uint8_t clip_ready;

uint8_t sms_cscs;
uint8_t sms_cscs_asked;
uint8_t sms_mode;
uint8_t sms_pdu_dcs;
uint8_t sms_text_coding;
SmsPduRecord sms_pdu_rec;
SmsTextRecord sms_text_rec;
uint8_t sms_out_mode;
uint8_t sms_out_coding;
char sms_out_line[AT_LINE_SIZE];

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

/* The expectation is in place before the first byte leaves: the window thread may scan the
   answer while the write is still under way. */
static void at_expect_answer(int expect, int ticks)
{
    at_waiting = 1;
    at_ticks = (uint8_t)(ticks & 0xFF);
    at_expect = expect;
    at_step_ok = 0;
}

static bool at_write(const char *data, int len)
{
    if (at_write_hook == nullptr)
        return false;
    at_scan_written(data, len);
    return at_write_hook(data, len);
}

bool at_send_command(const char *line, int expect, int ticks)
{
    at_expect_answer(expect, ticks);
    return at_write(line, (int)strlen(line));
}

bool at_send_data(const char *data, int expect, int len, int ticks)
{
    at_expect_answer(expect, ticks);
    if (len < 0)
        len = 0;
    return at_write(data, len);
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

void at_tick(void)
{
    if (at_waiting != 1)
        return;
    if (at_ticks > 0) {
        at_ticks--;
        /* A payload not yet confirmed goes out once more halfway through its wait. */
        if (at_ticks == 12 && at_expect == EXPECT_GPRS_DATA) {
            int len = gprs_tx_len;
            if (len < 0)
                len = 0;
            if (len > GPRS_TX_MAX)
                len = GPRS_TX_MAX;
            at_write((const char *)gprs_tx_data, len);
        }
        return;
    }
    if (at_expect == EXPECT_CIPSEND) {
        /* Some modules send no prompt: go on with the payload. */
        at_step_ok = 1;
        at_waiting = 0;
        at_expect = EXPECT_NONE;
        return;
    }
    at_reset_all();
}

void at_task_end(int task)
{
    if (task < 0 || task >= AT_TASK_COUNT)
        return;
    *at_task_flag[task] = 0;
    at_task_step[task] = 0;
    if (at_task == task)
        at_task = AT_TASK_NONE;
}

static void at_drop_command(void)
{
    at_step_ok = 0;
    at_waiting = 0;
    at_expect = EXPECT_NONE;
}

/* The receive events stay: a message or frame that came is shown whatever became of the
   command that was outstanding meanwhile. */
void at_reset_all(void)
{
    at_drop_command();
    at_task_end(at_task);
}

void at_close_link(void)
{
    at_drop_command();
    for (int task = 0; task < AT_TASK_COUNT; ++task)
        at_task_end(task);
    call_active = 0;
    call_ringing = 0;
    /* a part of a response kept from the old line must not be joined to the next one's */
    if (at_rx_len != nullptr)
        *at_rx_len = 0;
    if (at_rx_fill != nullptr)
        *at_rx_fill = 0;
    at_scan_reset(); /* an echo awaited from the old line too */
}
