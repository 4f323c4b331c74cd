/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 *
 * rec->coding picks the form on the line: SMS_TEXT_UCS2 means numbers and text travel as UCS2
 * hexadecimal (four digits a code unit); anything else, 0 before the first send included,
 * means plain characters.
 */
#ifndef SMS_TEXT_H
#define SMS_TEXT_H

#include "at_core.h"

#define SMS_TEXT_WORK_SIZE 512                           /* work areas of the indication decoder */
#define UCS2_NUMBER_SIZE (4 * (SMS_NUMBER_SIZE - 1) + 1) /* a number's UCS2 text */

/* "AT+CMGS=\"<number>\"\r" into line (AT_LINE_CMGS_SIZE bytes) and the body, Ctrl-Z and a
   zero byte into body (SMS_BODY_SIZE bytes). Result the command line's length. In UCS2 a
   number whose line would not fit is refused: both buffers are left empty and the result is 0,
   since a cut number would reach someone else. */
int sms_text_build_cmgs(const SmsTextRecord *rec, char *line, char *body);
/* Reads the indication of len bytes from its "+CMT:" on into rec->tpa and rec->text; a zero
   byte is a character of it like any other. The text begins behind the header's CR LF and is
   as long as sms_text_length says, else it runs to its CR (or to the end). In a plain coding a
   zero byte of the text is stored as "@", the character GSM code 0 stands for. Parts the header
   lacks are left empty; the number is cut to 15 characters, the text to 160 bytes. Result the
   text's length in bytes (the scanner stores it in rec->len). */
int sms_text_decode(const char *text, int len, SmsTextRecord *rec);
/* The bytes of the text behind a "+CMT:" header of len bytes (without its CR LF), read in
   coding: the header's last field when the header has the ten fields that AT+CSDH=1 gives
   (<oa>,<alpha>,<scts>,<tooa>,<fo>,<pid>,<dcs>,<sca>,<tosca>,<length>), the coding is plain and
   <dcs> is a GSM 7-bit scheme, so that the text comes as characters, one byte each. -1, the
   text running to its line end, for any other header, for hex text (UCS2, or 8-bit and UCS2
   schemes) and for a length above 160. */
int sms_text_length(const char *header, int len, int coding);
/* Each character of number as "00" and its two hex digits, then a zero byte; dst holds
   UCS2_NUMBER_SIZE bytes, so at most SMS_NUMBER_SIZE - 1 characters are taken. Result four
   times the number of characters written. */
int ucs2_hex_number(const char *number, char *dst);

#endif
