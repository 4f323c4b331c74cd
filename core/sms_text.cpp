/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 *
 * The indication is read by characters, not by field count: the name field and the time stamp
 * may hold commas of their own. Every search stops at the text's zero byte.
 */
#include "sms_text.h"

#include <stdio.h>
#include <string.h>

#include "sms_pdu.h"

#define SMS_TEXT_NUMBER_MAX (SMS_NUMBER_SIZE - 1)
#define UCS2_NUMBER_CHARS_MAX ((UCS2_NUMBER_SIZE - 1) / 4)
#define UCS2_HEX_PER_CHAR 4
#define CMGS_TEXT_FIXED 12 /* AT+CMGS=" and "\r and the zero byte */
#define CMT_KEYWORD "+CMT:"

static_assert(2 * SMS_UD_MAX + 2 <= SMS_BODY_SIZE, "UCS2 body, Ctrl-Z and zero byte fit");

/* Body text, Ctrl-Z and a zero byte; result the body's length without its zero byte. */
static int body_end(char *body, int n)
{
    body[n++] = AT_CTRL_Z;
    body[n] = '\0';
    return n;
}

int sms_text_build_cmgs(const SmsTextRecord *rec, char *line, char *body)
{
    int tpa_len = (int)strnlen(rec->tpa, SMS_TEXT_NUMBER_MAX);
    if (rec->coding != SMS_TEXT_UCS2) {
        int n = (int)strnlen((const char *)rec->text, SMS_UD_MAX);
        memcpy(body, rec->text, (size_t)n);
        body_end(body, n);
        return snprintf(line, AT_LINE_SIZE, "AT+CMGS=\"%.*s\"\r", tpa_len, rec->tpa);
    }

    /* A number cut to fit the line would send the message to someone else: a destination
       whose UCS2 form does not fit is refused with an empty line and an empty body. */
    if (CMGS_TEXT_FIXED + UCS2_HEX_PER_CHAR * tpa_len > AT_LINE_SIZE) {
        line[0] = '\0';
        body[0] = '\0';
        return 0;
    }
    char number[SMS_NUMBER_SIZE];
    memcpy(number, rec->tpa, (size_t)tpa_len);
    number[tpa_len] = '\0';
    char number_hex[UCS2_NUMBER_SIZE];
    ucs2_hex_number(number, number_hex);

    uint8_t pairs[2 * UCS2_UNITS_MAX + 2];
    int len = rec->len;
    if (len > SMS_UD_MAX)
        len = SMS_UD_MAX;
    int n = ucs2_encode(rec->text, pairs, len);
    body_end(body, bytes_to_hex(pairs, body, n));
    return snprintf(line, AT_LINE_SIZE, "AT+CMGS=\"%s\"\r", number_hex);
}

int ucs2_hex_number(const char *number, char *dst)
{
    int chars = (int)strnlen(number, UCS2_NUMBER_CHARS_MAX);
    char hex[2 * UCS2_NUMBER_CHARS_MAX + 1];
    bytes_to_hex(number, hex, chars);
    int n = UCS2_HEX_PER_CHAR * chars;
    memset(dst, '0', (size_t)n);
    for (int i = 0; i < chars; i++) {
        dst[UCS2_HEX_PER_CHAR * i + 2] = hex[2 * i];
        dst[UCS2_HEX_PER_CHAR * i + 3] = hex[2 * i + 1];
    }
    dst[n] = '\0';
    return n;
}

/* ---- the indication ---- */

/* Where the number and the text stand in the indication; null where the header lacks them. */
struct CmtSpans
{
    const char *number;
    const char *number_end;
    const char *text;
    const char *text_end;
};

/* The first c behind p, or null; a null p gives null. */
static const char *find_after(const char *p, char c)
{
    return p ? strchr(p + 1, c) : nullptr;
}

static void cmt_find(const char *text, CmtSpans *s)
{
    const char *p = text;
    if (strncmp(p, CMT_KEYWORD, strlen(CMT_KEYWORD)) == 0)
        p += strlen(CMT_KEYWORD);
    s->number = s->number_end = s->text = s->text_end = nullptr;
    const char *open = strchr(p, '"');
    if (!open)
        return;
    s->number = open + 1;
    s->number_end = strchr(s->number, '"');
    if (!s->number_end) {
        s->number = nullptr;
        return;
    }
    /* Two commas on from the number's first character, then the time stamp's opening quote:
       a comma inside the name field or the time stamp does not move the text's start. */
    const char *quote = find_after(find_after(strchr(s->number, ','), ','), '"');
    const char *crlf = quote ? strstr(quote + 1, "\r\n") : nullptr;
    if (!crlf)
        return;
    s->text = crlf + 2;
    s->text_end = strchr(s->text, '\r');
    if (!s->text_end)
        s->text_end = s->text + strlen(s->text);
}

static int copy_cut(char *dst, const char *start, const char *end, int max)
{
    int n = (start && end) ? (int)(end - start) : 0;
    if (n > max)
        n = max;
    if (n > 0)
        memcpy(dst, start, (size_t)n);
    dst[n] = '\0';
    return n;
}

/* UCS2 hexadecimal text between start and end into its bytes (whole pairs, at most max). */
static int ucs2_hex_bytes(const char *start, const char *end, uint8_t *dst, int max)
{
    uint8_t work[SMS_TEXT_WORK_SIZE];
    int chars = (start && end) ? (int)(end - start) : 0;
    int bytes = chars / 2;
    if (bytes > max)
        bytes = max;
    hex_to_bytes(start, work, bytes);
    return ucs2_decode(work, dst, bytes);
}

int sms_text_decode(const char *text, SmsTextRecord *rec)
{
    CmtSpans s;
    cmt_find(text, &s);
    if (rec->coding != SMS_TEXT_UCS2) {
        copy_cut(rec->tpa, s.number, s.number_end, SMS_TEXT_NUMBER_MAX);
        return copy_cut((char *)rec->text, s.text, s.text_end, SMS_UD_MAX);
    }

    /* The number's code units, low byte each: the module writes it in UCS2 too. */
    uint8_t pairs[2 * SMS_NUMBER_SIZE];
    int n = ucs2_hex_bytes(s.number, s.number_end, pairs, 2 * SMS_TEXT_NUMBER_MAX) / 2;
    for (int i = 0; i < n; i++)
        rec->tpa[i] = (char)pairs[2 * i + 1];
    rec->tpa[n] = '\0';
    return ucs2_hex_bytes(s.text, s.text_end, rec->text, SMS_UD_MAX);
}
