/*
 * Response scanner: finds the response keywords in the receive buffer and dispatches them.
 */
#ifndef AT_SCAN_H
#define AT_SCAN_H

#include "at_core.h"

#endif
