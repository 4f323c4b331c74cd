/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 */
#include "sms_text.h"
