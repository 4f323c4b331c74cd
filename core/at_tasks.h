/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send. A starter stores
 * the request and flags its task; the scheduler (at_poll, in the worker thread) sends the steps.
 */
#ifndef AT_TASKS_H
#define AT_TASKS_H

#include "at_core.h"

void at_poll(void);
void at_init_start(void);
void at_init_step(void);
void at_set_sca(const char *arg);

void sms_send_start(const char *number, const void *data, unsigned char len, int dcs);
void gprs_connect_start(void);
void gprs_close_start(void);
void gprs_send_start(const void *data, int len);

void sms_send_step(void);
void gprs_connect_step(void);
void gprs_close_step(void);
void gprs_send_step(void);

#endif
