/*
 * Response scanner: cuts the receive buffer into responses and dispatches them in the order
 * they came.
 *
 * One scan handles what the window appended since the last one. A response that has not come
 * whole by the end of the read (a line with no CR yet, a "+CMT:" without all its text, an
 * "+IPD," frame without its ":" or all its data, a keyword cut short, or the echo of a write
 * that has come only in part) is kept at the front of the buffer and cut again with the next
 * read; everything else is consumed or dropped. Frame data, a message's text and the rest of a
 * "+CLIP:" line are never taken for responses, and neither is the module's echo of what was
 * written. Unsolicited reports ("RING", "+CLIP:", "+CMT:") and frames leave the outstanding
 * command waiting; "NO CARRIER" ends only the wait of a dial or an answer; "+CSCA:" stores the
 * service centre and leaves "AT+CSCA?" waiting for its "OK". An indication is read in the SMS
 * mode the module accepted last (sms_cmgf); until it accepted one, by its header's form. A zero
 * byte counts as absent outside frame data and message texts.
 */
#ifndef AT_SCAN_H
#define AT_SCAN_H

#include <stddef.h>

#include "at_core.h"

#define AT_IPD_HEAD_MAX 24   /* "+IPD," up to its ":"; a longer run is no frame header */
#define AT_IPD_DATA_MAX 2048 /* larger frame lengths are taken for noise, not for frames */
#define AT_SCA_HEX_MAX 75    /* UCS2 hex text of a "+CSCA:" number: 18 characters */
#define AT_SCA_WORK_SIZE 64  /* bytes of that text */
/* Bytes of a write whose echo is looked for: a message body with its Ctrl-Z, or a payload; the
   echo of a longer console line is looked for only as far as this. */
#define AT_ECHO_SIZE 512

/* The echo still looked for: the bytes of the last write without its zero bytes (which the
   module's echo holds as it holds them anywhere, absent); 0 bytes when none is. It is looked
   for outside units only, in front of the module's answer, and dropped when something else
   begins as it does, when an answer to a command comes first, or by the next write. */
extern char at_echo[AT_ECHO_SIZE];
extern uint16_t at_echo_len;
/* The write was data (a message body, a payload) rather than a command line: in text entry
   a module echoes a CR of a body as CR LF and "> ". */
extern uint8_t at_echo_data;
/* The write was a payload: its echo is its bytes as they went, matched byte for byte (a CR
   followed by ">" in it is payload, no prompt), and looked for behind anything else that
   begins as it does. */
extern uint8_t at_echo_payload;
/* For a payload's echo, by its first k bytes: the longest proper end of them that also begins
   the echo, where a match that failed behind them may still begin. */
extern uint16_t at_echo_border[AT_ECHO_SIZE + 1];
/* Bytes at the front of the receive buffer that came before the last write: the echo is not
   looked for among them, nor inside a response they begin (a frame or a message still coming
   when the write went), and an answer among them says nothing of the echo. */
extern uint32_t at_echo_from;
/* The last read ended inside the echo looked for: the part kept for the next read is that
   echo's. */
extern uint8_t at_echo_kept;
/* 1 when the echo of the last command line whose echo was decided came, 0 when an answer or
   the next write came without it (echo off); 1 until then. An echo begun but still open when
   the next write goes came. The echo of data is looked for only
   while it is 1, since data may look like the answer that comes behind it (a payload "OK"). */
extern uint8_t at_echo_heard;
/* The last write was an "AT+CSCS=" line naming a set the engine reads (sms_cscs_asked holds
   it): an "OK" before the next write makes it sms_cscs, whoever wrote the line. */
extern uint8_t at_cscs_written;
/* The same for an "AT+CMGF=" line, sms_cmgf_asked and sms_cmgf. */
extern uint8_t at_cmgf_written;

/* Scans the first *len bytes of buf. On return *len and *fill hold the length of the
   incomplete response kept at the front of buf for the next read (0 when none). */
void at_scan(char *buf, unsigned *len, int *fill);
/* Tells the scanner the len bytes just written to the module and what they are (AT_WRITE_*);
   at_write calls it for every write before the bytes leave. */
void at_scan_written(const char *data, int len, int kind);
/* The len bytes of data start with the command cmd, case ignored. */
bool at_is_command(const char *data, size_t len, const char *cmd);
/* The outstanding command timed out: the mode an "AT+CMGF=" it was named is unknown now. */
void at_scan_timed_out(void);
/* Forgets what the scanner keeps between reads besides the buffer (the echo looked for, the
   "AT+CSCS=" or "AT+CMGF=" written), as for a freshly opened port. */
void at_scan_reset(void);
/* The characters between the first two double quotes of text into dst (SMS_NUMBER_SIZE
   bytes): coding 8 reads them as UCS2 hex text when they are such (four upper-case hex digits
   a character below 0x0100), as plain characters otherwise. A leading "+" is dropped and the
   number is cut to SMS_NUMBER_SIZE - 1 characters; a number that holds anything but digits
   gives the empty number. Result its length. */
int at_parse_quoted_number(const char *text, char *dst, char coding);
/* start..end (both included) into dst with a zero byte; nothing for an absent or reversed
   span. Result the number of characters copied. */
int copy_span(char *dst, const char *start, const char *end);
/* How many bytes the window may append to the receive buffer now. */
int at_rx_room(void);

#endif
