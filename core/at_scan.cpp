/*
 * Response scanner: finds the response keywords in the receive buffer and dispatches them.
 */
#include "at_scan.h"
