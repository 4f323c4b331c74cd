/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send. A starter stores
 * the request and flags its task; the scheduler (at_poll, in the worker thread) sends the steps.
 *
 * Every task is a table of steps run by one step runner over the shared counter at_step: a
 * step is sent only when no command is outstanding and the previous one succeeded; a wait that
 * ended without success starts the task over; a task ends in the pass after its last step
 * succeeded, leaving at_step at 1.
 */
#ifndef AT_TASKS_H
#define AT_TASKS_H

#include "at_core.h"

/* The server the module connects to until the window sets one. */
#define AT_DEFAULT_HOST "127.0.0.1"
#define AT_DEFAULT_PORT "3000"

#define SMS_LOCAL_NUMBER_MAX 11 /* numbers this long or shorter get the country prefix */
#define SMS_COUNTRY_PREFIX "86"
#define SMS_UCS2_NUMBER_MAX 13 /* Text-mode UCS2: 4 characters a digit must fit at_line */
#define GPRS_START_ARG_SIZE 60 /* "\"TCP\",\"host\",\"port\"" */

void at_poll(void);
void at_init_start(void);
void at_init_step(void);
void at_set_sca(const char *arg);

/* Blanks and dashes in the destination are dropped before the prefix rule. Refused (nothing
   changes): a destination that then holds anything but digits behind an optional leading "+",
   or more than 15 characters after the prefix (13 for Text-mode UCS2); more than 160 bytes
   of data; a GPRS payload of more than 256 bytes. */
void sms_send_start(const char *number, const void *data, unsigned char len, int dcs);
void gprs_connect_start(void);
void gprs_close_start(void);
void gprs_send_start(const void *data, int len);
/* Sets gprs_host and gprs_port; false, and nothing changed, when either is too long. */
bool gprs_set_server(const char *host, const char *port);

void sms_send_step(void);
void gprs_connect_step(void);
void gprs_close_step(void);
void gprs_send_step(void);

#endif
