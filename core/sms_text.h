/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 */
#ifndef SMS_TEXT_H
#define SMS_TEXT_H

#include "at_core.h"

#endif
