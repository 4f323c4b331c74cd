/*
 * Voice calls: dial, answer, hang up and DTMF. Each sends one command at once, from the
 * caller's thread, when no command is outstanding and no prompt waits for its body (the module
 * would take the line for the body); otherwise the request is dropped (the keypad holds a press
 * until the exchange is free). The command ends by its own answer or timeout; a task it went
 * between goes on with its next step.
 */
#ifndef AT_CALL_H
#define AT_CALL_H

#include "at_core.h"

#define CALL_DIAL_SIZE 24                    /* "ATD", number, ";", CR, LF, zero byte */
#define CALL_NUMBER_MAX (CALL_DIAL_SIZE - 7) /* 17 */
#define CALL_DTMF_SIZE 10                    /* the digits between quotes, zero byte */
#define CALL_DTMF_MAX (CALL_DTMF_SIZE - 3)   /* 7 */

/* A number longer than CALL_NUMBER_MAX, or more than CALL_DTMF_MAX digits, is refused:
   nothing is sent. */
void call_dial(const char *number);
void call_answer(void);
void call_hang_up(void);
void call_send_dtmf(const char *digits);
/* A dial or an answer waits for its final answer: a call may be about to come up. */
bool call_coming(void);

#endif
