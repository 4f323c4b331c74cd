/*
 * Voice calls: dial, answer, hang up and DTMF.
 */
#include "at_call.h"
