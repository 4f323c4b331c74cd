/*
 * Response scanner: finds the response keywords in the receive buffer and dispatches them.
 */
#ifndef AT_SCAN_H
#define AT_SCAN_H

#include "at_core.h"

void at_scan(char *buf, unsigned *len, int *fill);
void at_dispatch(int kind, char *buf, char *pos);
int at_parse_quoted_number(const char *text, char *dst, char coding);
int copy_span(char *dst, const char *start, const char *end);
int cut_span(char *buf, char *start, const char *end);

#endif
