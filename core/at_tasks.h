/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send. A starter stores
 * the request and holds its task; the scheduler (at_poll, in the worker thread) sends the
 * steps.
 *
 * One task at a time holds the exchange. A task pressed while a command is outstanding or
 * another task runs is held: held tasks get the exchange one at a time, in the order they were
 * pressed, each when the one before has ended, by its answer, an "ERROR" or a timeout (a reset
 * drops only the running task). A press of a task already held or running is dropped; the
 * set-up alone is held once more while it runs (a mode control).
 *
 * Every task is a table of steps run by one step runner over the task's own progress: a step is
 * sent only when no command is outstanding and the previous one succeeded; a task ends in the
 * pass after its last step succeeded, and the next held task starts in that pass. A command no
 * task sent (a call function, a console line) may go between two steps; the task goes on with
 * its next step whatever became of it. Between a step that opens a prompt ("AT+CMGS",
 * "AT+CIPSEND") and its body nothing else is written, and a message's entry that the body
 * never reached (its prompt failed, or the port closed) is ended with ESC before anything else
 * goes.
 */
#ifndef AT_TASKS_H
#define AT_TASKS_H

#include "at_core.h"

/* The server the module connects to until the window sets one. */
#define AT_DEFAULT_HOST "127.0.0.1"
#define AT_DEFAULT_PORT "3000"

#define SMS_LOCAL_NUMBER_MAX 11 /* numbers this long or shorter get the country prefix */
#define SMS_COUNTRY_PREFIX "86"
#define SMS_DIGITS_MAX 20      /* TP-DA, and a Text-mode destination */
#define GPRS_START_ARG_SIZE 60 /* "\"TCP\",\"host\",\"port\"" */

void at_poll(void);
/* A new opening: applies the defaults and holds the set-up in front of every press; its first
   line is "AT". In Text mode the set-up sends "AT+CSDH=1" behind "AT+CMGF=1". */
void at_init_start(void);
/* A mode control (the SMS mode buttons, the hex box): the set-up is held so that the module
   takes the mode sms_mode holds when the set-up sends its "AT+CMGF="; held once more when it
   runs already. A set-up that gets the exchange after a task's command succeeded starts with
   "AT+CSCS=": the module is known to be there. */
void at_init_press(void);
void at_set_sca(const char *arg);

/* The message is fixed at the press: destination, coding, data and the SMS mode whose steps
   it follows (sms_out_*), apart from the records a received message is decoded into. Its
   "AT+CMGS=" line and body are built at that step, with the service centre stored then
   (sms_pdu_rec.sca). A send starts with "AT+CMGF=" of its own mode when the module is not
   known to be in it (sms_cmgf). Blanks and dashes in the destination are dropped before the prefix
   rule; in Text mode a number without "+" gets one, as the PDU unit marks every number
   international. Refused (nothing changes): a destination that then holds anything but digits
   behind an optional leading "+", no digit, or more than 20 digits; more than 160 bytes of data; an
   empty GPRS payload or one of more than 256 bytes; a press while the same task is pressed. */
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
/* Whether a write other than a body may go now: no command is outstanding and no prompt waits
   for its body. While the module may still be in a message's entry, ESC goes first (it then
   waits its second), and the answer is no. */
bool at_exchange_free(void);
/* The manual console: line goes out as it is, once no command is outstanding (it may go between
   two steps of a task), and is outstanding until its final answer ("OK", "ERROR", "+CME
   ERROR:", "+CMS ERROR:") or five ticks. A line that goes between two steps of an SMS send may
   have changed the module's mode, set or coding scheme: the send then runs its "AT+CMGF=" (where
   the module is not known to be in its mode) and, in Text mode, its "AT+CSCS=" and "AT+CSMP="
   again right before its "AT+CMGS=" line, and a line typed meanwhile waits for that line. A
   typed "AT+CMGS=" opens a message's entry as the task's line does, to be ended with ESC. Refused
   while a body is due, while another line waits, and when it does not fit AT_CONSOLE_SIZE. */
void at_console_send(const char *line);

#endif
