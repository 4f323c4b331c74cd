/*
 * Voice calls: dial, answer, hang up and DTMF. Each sends one command at once, from the
 * caller's thread, when no command is outstanding; otherwise the request is dropped.
 */
#ifndef AT_CALL_H
#define AT_CALL_H

#include "at_core.h"

void call_dial(const char *number);
void call_answer(void);
void call_hang_up(void);
void call_send_dtmf(const char *digits);

#endif
