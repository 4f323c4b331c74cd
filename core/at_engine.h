/*
 * The AT engine: everything of the core that the window and the keypad use. Plain C-style
 * procedures over the globals of at_core.h; no Qt.
 */
#ifndef AT_ENGINE_H
#define AT_ENGINE_H

#include "at_core.h"
#include "sms_pdu.h"
#include "sms_text.h"
#include "at_scan.h"
#include "at_tasks.h"
#include "at_call.h"

#endif
