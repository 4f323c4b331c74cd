/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send. A starter stores
 * the request and raises its task flag; the scheduler (at_poll, in the worker thread) sends the
 * steps.
 *
 * One task at a time holds the exchange. A task pressed while a command is outstanding or
 * another task runs is held: it gets the exchange when that has ended, by its answer, an
 * "ERROR" or a timeout (a reset drops only the running task). Held tasks get it one at a time
 * in poll order: set-up, SMS send, GPRS connect, GPRS close, GPRS send. A press of a task
 * already held or running is dropped.
 *
 * Every task is a table of steps run by one step runner over the task's own progress: a step is
 * sent only when no command is outstanding and the previous one succeeded; a task ends in the
 * pass after its last step succeeded, and the next held task starts in that pass. Between a
 * step that opens a prompt ("AT+CMGS", "AT+CIPSEND") and its body nothing else is written.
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
/* Applies the defaults and raises the set-up; its first line is "AT". In Text mode the set-up
   sends "AT+CSDH=1" behind "AT+CMGF=1". Raised by the window (task_init, the SMS mode
   controls), the set-up that gets the exchange after a command succeeded starts with
   "AT+CSCS=": the module is known to be there. */
void at_init_start(void);
void at_set_sca(const char *arg);

/* The message is fixed at the press: destination, coding, data, the SMS mode whose steps it
   follows and the service centre stored then (sms_pdu_rec.sca) go into its "AT+CMGS=" line and
   body (sms_out_line, sms_body), apart from the records a received message is decoded into.
   Blanks and dashes in the destination are dropped before the prefix rule. Refused (nothing
   changes): a destination that then holds anything but digits behind an optional leading "+",
   or more than 15 characters after the prefix (13 for Text-mode UCS2); more than 160 bytes
   of data; a GPRS payload of more than 256 bytes; a press while the same task is pressed. */
void sms_send_start(const char *number, const void *data, unsigned char len, int dcs);
/* "CONNECT OK" ends the connect task while it runs; a connect still held stays held. */
void gprs_connect_start(void);
void gprs_close_start(void);
void gprs_send_start(const void *data, int len);
/* Sets gprs_host and gprs_port; false, and nothing changed, when either is too long. */
bool gprs_set_server(const char *host, const char *port);

/* A prompt's body is due: its command line has gone and the body has not. The module takes
   whatever it receives now for the body, so nothing else may be written. */
bool at_body_due(void);
/* The manual console: line goes out as it is, awaiting no answer, over whatever is
   outstanding (its first tick ends it with a reset); refused while a body is due. */
void at_console_send(const char *line);

#endif
