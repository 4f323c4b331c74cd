/*
 * Voice calls: dial, answer, hang up and DTMF.
 */
#include "at_call.h"

#include <string.h>

#define CALL_TICKS 5

void call_dial(const char *number)
{
    if (at_waiting == 1 || number == nullptr)
        return;
    size_t n = strlen(number);
    if (n > CALL_NUMBER_MAX)
        return; /* a cut number would ring someone else */
    char line[CALL_DIAL_SIZE];
    memcpy(line, "ATD", 3);
    memcpy(line + 3, number, n);
    memcpy(line + 3 + n, ";\r\n", 4);
    at_send_command(line, EXPECT_DIAL, CALL_TICKS);
}

static void call_send(const char *cmd, const char *arg, int expect)
{
    if (at_call_buf == nullptr)
        return;
    at_build_line(at_call_buf, cmd, arg);
    at_send_command(at_call_buf, expect, CALL_TICKS);
}

void call_answer(void)
{
    if (call_ringing == 1 && at_waiting != 1)
        call_send("ATA", "", EXPECT_ANSWER);
}

void call_hang_up(void)
{
    if ((call_active == 1 || call_ringing == 1) && at_waiting != 1)
        call_send("ATH", "", EXPECT_HANG_UP);
}

void call_send_dtmf(const char *digits)
{
    if (call_active != 1 || at_waiting == 1 || digits == nullptr)
        return;
    size_t n = strlen(digits);
    if (n > CALL_DTMF_MAX)
        return;
    char quoted[CALL_DTMF_SIZE];
    quoted[0] = '"';
    memcpy(quoted + 1, digits, n);
    quoted[n + 1] = '"';
    quoted[n + 2] = '\0';
    call_send("AT+VTS=", quoted, EXPECT_DTMF);
}
