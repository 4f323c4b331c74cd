/*
 * Scheduler and tasks: module set-up, SMS send, GPRS connect, close and send.
 */
#include "at_tasks.h"
