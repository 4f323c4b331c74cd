/*
 * SMS PDU codec: hexadecimal text, 7-bit packing, UCS2, semi-octets, SMS-SUBMIT and SMS-DELIVER
 * units.
 *
 * Plain procedures over buffers the caller supplies: no state, no allocation, no errors.
 * Hexadecimal text is written with "0"-"9" and "A"-"F" only; when read, every character that
 * is not a decimal digit counts as a letter digit (code - 0x37), so lower case is not hex here.
 * Numbers are ASCII digits without "+"; in a unit they are semi-octets padded with "F".
 * Counts are signed; a count of 0 or less writes no data (only a zero byte where one is written).
 */
#ifndef SMS_PDU_H
#define SMS_PDU_H

#include "at_core.h"

#define SMS_UD_OCTETS_MAX 140 /* user data of one unit: 160 septets, 140 octets, 70 UCS2 */
#define SMS_SEPTETS_MAX 160
#define PDU_ENC_WORK_SIZE 256 /* TP-PID..TP-UDL and up to 252 user-data octets */
#define PDU_DEC_WORK_SIZE 150 /* user-data octets the decoder converts at most */
#define UCS2_UNITS_MAX 127    /* code units one UCS2 conversion takes (254 bytes) */
#define PDU_REFUSED (-1)      /* pdu_decode_deliver: the text is no SMS-DELIVER unit */

/* 2 x count characters -> count bytes, no terminator. Nothing is rejected. Result count. */
int hex_to_bytes(const char *hex, void *dst, int count);
/* count bytes -> 2 x count upper-case characters and a zero byte. Result 2 x count. */
int bytes_to_hex(const void *src, char *dst, int count);

/* Packs at most 160 characters (each byte taken as its low seven bits). The last partial octet is
   written only when one more character follows, so pass the text's length + 1 to let its
   zero byte fill it. Result the number of octets written: count - ceil(count / 8). */
int gsm7_pack(const void *text, void *dst, int count);
/* count octets (at most 140) -> count + count / 7 characters and a zero byte. Result the
   characters. */
int gsm7_unpack(const void *src, void *dst, int count);

/* Big-endian byte pairs -> count / 2 code units (at most 127) and a zero unit. */
int ucs2_bytes_to_units(const void *src, uint16_t *dst, int count);
/* The whole pairs of src, unchanged, no terminator. Result 2 x (count / 2), at most 254. */
int ucs2_encode(const void *src, void *dst, int count);
/* The same followed by one zero byte. */
int ucs2_decode(const void *src, void *dst, int count);

/* Semi-octet text of count digits (pairs swapped, an odd count padded "F" + last digit) and a
   zero byte. Result the characters written (count rounded up to even). */
int digits_swap_pad(const char *digits, char *dst, int count);
/* count bytes and a zero byte after them. Result count. */
int bytes_copy_nul(const void *src, void *dst, int count);

/* The alphabet a TP-DCS gives its user data, by the coding groups of TS 23.038: SMS_DCS_7BIT,
   SMS_DCS_8BIT or SMS_DCS_UCS2. The general groups (00xx, and 01xx marked for automatic
   deletion) name it in bits 3 and 2, with or without a message class; message waiting is 7-bit
   (1100, 1101) or UCS2 (1110); the data coding group 1111 names it in bit 2. A reserved group,
   and the reserved alphabet 11, read as 7-bit, as a receiver is to take them. So 0, 4 and 8 give
   themselves. */
int dcs_alphabet(int dcs);

/* The SMS-SUBMIT unit of rec as hexadecimal text and a zero byte into dst, which holds
   SMS_BODY_SIZE bytes. A leading "+" of either number is dropped (the unit says 0x91); 7-bit
   text is ud_len septets (zero is "@"), at most 160; UCS2 up to its first zero pair, at most
   140 bytes; other data ud_len bytes, at most 160.
   Result the number of characters. */
int pdu_encode_submit(const SmsPduRecord *rec, char *dst);
/* The unit, Ctrl-Z and a zero byte into body (SMS_BODY_SIZE bytes) and "AT+CMGS=<n>\r" into
   line (AT_LINE_SIZE bytes); n counts the TPDU octets. Result the command line's length. */
int pdu_build_cmgs(const SmsPduRecord *rec, char *line, char *body);
/* Decodes the zero-terminated hexadecimal SMS-DELIVER unit (service-centre length octet first)
   into rec; the unit ends at its first zero byte, CR or LF and nothing beyond is read. The
   user data reads by dcs_alphabet of TP-DCS, which is kept as it came: 7-bit data as septets,
   one a byte, 8-bit data and UCS2 pairs as their octets. A unit that ends before its length octets
   say decodes what it holds: fields it lacks are left empty (0), and TP-UDL is cut to the whole
   characters present (whole pairs for UCS2). Numbers are cut to their field (21 characters), 7-bit
   TP-UDL to 160, any other to 150 octets. An alphanumeric originator (type of number 101, as in
   0xD0) is stored as its name: at most 11 characters of the GSM alphabet in Latin-1, "?" for one
   outside Latin-1. Result the user-data length: septets for 7-bit data, bytes otherwise;
   PDU_REFUSED for a refused unit (no first octet, a TP-MTI other than SMS-DELIVER's 00, or a
   character in the unit that is no upper-case hex digit), which leaves rec unchanged. */
int pdu_decode_deliver(const char *hex, SmsPduRecord *rec);

#endif
