/*
 * Response scanner: cuts the receive buffer into responses and dispatches them in the order
 * they came.
 *
 * One scan handles what the window appended since the last one. A response that has not come
 * whole by the end of the read (a line with no CR yet, a "+CMT:" without its second CR LF, an
 * "+IPD," frame without its ":" or all its data, or a keyword cut short) is kept at the front
 * of the buffer and cut again with the next read; everything else is consumed or dropped.
 * Frame data, a message's text and the rest of a "+CLIP:" line are never taken for responses.
 * Unsolicited reports ("RING", "+CLIP:", "+CMT:") leave the outstanding command waiting;
 * "NO CARRIER" ends only the wait of a dial or an answer.
 */
#ifndef AT_SCAN_H
#define AT_SCAN_H

#include "at_core.h"

#define AT_KEYWORD_LEN_MAX 15 /* "ALREADY CONNECT" */
#define AT_IPD_HEAD_MAX 24    /* "+IPD," up to its ":"; a longer run is no frame header */
#define AT_IPD_DATA_MAX 2048  /* larger frame lengths are taken for noise, not for frames */
#define AT_SCA_HEX_MAX 75     /* UCS2 hex text of a "+CSCA:" number: 18 characters */
#define AT_SCA_WORK_SIZE 64   /* bytes of that text */

/* The keywords in the order they are searched; the index is the kind at_dispatch receives. */
extern const char *const at_keywords[AT_KEYWORD_COUNT];

/* Data bytes of an untaken (longer than GPRS_RX_MAX) "+IPD," frame that have not come yet;
   the next scans drop them as they arrive. */
extern uint32_t at_rx_skip;

/* Scans the first *len bytes of buf. On return *len and *fill hold the length of the
   incomplete response kept at the front of buf for the next read (0 when none). */
void at_scan(char *buf, unsigned *len, int *fill);
/* Acts on the occurrence of keyword kind at pos in the zero-terminated text buf and removes
   what it dealt with. */
void at_dispatch(int kind, char *buf, char *pos);
/* The characters between the first two double quotes of text into dst (SMS_NUMBER_SIZE
   bytes): coding 8 reads them as UCS2 hex text when they are such (four upper-case hex digits
   a character below 0x0100), as plain characters otherwise. A leading "+" is dropped and the
   number is cut to SMS_NUMBER_SIZE - 1 characters; a number that holds anything but digits
   gives the empty number. Result its length. */
int at_parse_quoted_number(const char *text, char *dst, char coding);
/* start..end (both included) into dst with a zero byte; nothing for an absent or reversed
   span. Result the number of characters copied. */
int copy_span(char *dst, const char *start, const char *end);
/* Removes start..end (both included) from the zero-terminated text buf. Nothing is removed
   when end is absent or the span would be longer than the text. Result the new length. */
int cut_span(char *buf, char *start, const char *end);
/* How many bytes the window may append to the receive buffer now. */
int at_rx_room(void);

#endif
