/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 *
 * rec->coding picks the form on the line: SMS_TEXT_UCS2 means numbers and text travel as UCS2
 * hexadecimal (four digits a code unit); anything else means plain characters, which in the GSM
 * set are the codes of the GSM 03.38 default alphabet, one byte each ("@" is 0x00): a text is
 * handled by its length, never as a zero-terminated string.
 */
#ifndef SMS_TEXT_H
#define SMS_TEXT_H

#include "at_core.h"

#define SMS_TEXT_WORK_SIZE 512                           /* work areas of the indication decoder */
#define UCS2_NUMBER_SIZE (4 * (SMS_NUMBER_SIZE - 1) + 1) /* a number's UCS2 text */

/* "AT+CMGS=\"<number>\"\r" into line (AT_LINE_CMGS_SIZE bytes) and the body, Ctrl-Z and a
   zero byte into body (SMS_BODY_SIZE bytes); the body is the first rec->len bytes of rec->text.
   Result the command line's length. In UCS2 a number whose line would not fit is refused: both
   buffers are left empty and the result is 0, since a cut number would reach someone else. */
int sms_text_build_cmgs(const SmsTextRecord *rec, char *line, char *body);
/* Reads the indication of len bytes from its "+CMT:" on into rec->tpa and rec->text; a zero
   byte is a character of it like any other. rec->coding is the module's character set, which
   the number comes in. The text begins behind the header's CR LF and is as long as
   sms_text_length says, else it runs to its CR (or to the end); it reads as
   sms_text_data_coding says: UCS2 hex text into its pairs, 8-bit hex text into its bytes, else
   the set's characters as they came (in the GSM set one default-alphabet code a byte, "@" the
   zero byte). Parts the header lacks are left empty; the number is cut to its field (21
   characters), the text to 160 bytes. Result the text's length in bytes (the scanner stores it in
   rec->len). */
int sms_text_decode(const char *text, int len, SmsTextRecord *rec);
/* The same, and from the same reading of the indication what sms_text_data_coding gives into
 *coding and what sms_text_stamp gives into stamp (stamp_size bytes); either may be null. */
int sms_text_read(const char *text, int len, SmsTextRecord *rec, int *coding, char *stamp,
                  int stamp_size);
/* The bytes of the text behind a "+CMT:" header of len bytes (without its CR LF), read in
   coding: the header's last field when the header has the ten fields that AT+CSDH=1 gives
   (<oa>,<alpha>,<scts>,<tooa>,<fo>,<pid>,<dcs>,<sca>,<tosca>,<length>), the coding is plain and
   <dcs> is a GSM 7-bit scheme, so that the text comes as characters, one byte each. -1, the
   text running to its line end, for any other header, for hex text (UCS2, or 8-bit and UCS2
   schemes) and for a length above 160. */
int sms_text_length(const char *header, int len, int coding);
/* How the text of the indication of len bytes reads in the character set coding: the header's
   <dcs> when it has the AT+CSDH=1 fields (its alphabet, DCS 8 and 24 both UCS2), else the set's
   characters. SMS_DCS_UCS2 for hex text of UCS2 pairs (a UCS2 alphabet, or characters in the
   UCS2 set), SMS_DCS_8BIT for hex text of bytes, SMS_DCS_7BIT for the characters of the GSM
   set. */
int sms_text_data_coding(const char *text, int len, int coding);
/* The header's time stamp into dst, which holds size bytes, cut to fit: the quoted part of the
   field where it stands counted from the header's end, the fields counted outside quotes paired
   from there (the last field, or the eighth from the end behind the AT+CSDH=1 fields), so that
   no name moves it; where the header's quotes do not pair, only a stamp of the form
   "yy/MM/dd,hh:mm:ss+zz" (or "-zz") there. Failing that, the quoted part of the third field
   counted from the start, or where the quotes do not pair the last quoted field of that form.
   Empty where the header lacks it. Result its length. */
int sms_text_stamp(const char *text, int len, char *dst, int size);
/* Each character of number as "00" and its two hex digits, then a zero byte; dst holds
   UCS2_NUMBER_SIZE bytes, so at most SMS_NUMBER_SIZE - 1 characters are taken. Result four
   times the number of characters written. */
int ucs2_hex_number(const char *number, char *dst);

#endif
