/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send.
 */
#ifndef AT_TASKS_H
#define AT_TASKS_H

#include "at_core.h"

#endif
