/*
 * Voice calls: dial, answer, hang up and DTMF.
 */
#include "at_call.h"

#include <string.h>

#include "at_tasks.h"

#define CALL_TICKS 5

/* No command is outstanding and no prompt waits for its body; a message's entry left open is
   ended first, and the request is dropped meanwhile. */
static bool call_may_send(void)
{
    return at_exchange_free();
}

void call_dial(const char *number)
{
    if (number == nullptr)
        return;
    size_t n = strlen(number);
    if (n > CALL_NUMBER_MAX || !call_may_send())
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
    if (call_ringing == 1 && call_may_send())
        call_send("ATA", "", EXPECT_ANSWER);
}

void call_hang_up(void)
{
    if ((call_active == 1 || call_ringing == 1) && call_may_send())
        call_send("ATH", "", EXPECT_HANG_UP);
}

bool call_coming(void)
{
    return at_waiting == 1 && (at_expect == EXPECT_DIAL || at_expect == EXPECT_ANSWER);
}

void call_send_dtmf(const char *digits)
{
    if (call_active != 1 || digits == nullptr)
        return;
    size_t n = strlen(digits);
    if (n > CALL_DTMF_MAX || !call_may_send())
        return;
    char quoted[CALL_DTMF_SIZE];
    quoted[0] = '"';
    memcpy(quoted + 1, digits, n);
    quoted[n + 1] = '"';
    quoted[n + 2] = '\0';
    call_send("AT+VTS=", quoted, EXPECT_DTMF);
}
