/*
 * Voice calls: dial, answer, hang up and DTMF.
 */
#ifndef AT_CALL_H
#define AT_CALL_H

#include "at_core.h"

#endif
