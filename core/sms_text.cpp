/*
 * Text-mode SMS: the AT+CMGS line and body, and the +CMT: indication.
 *
 * The number and the text are found by characters, the time stamp and the length fields by the
 * fields counted outside quotes: the name and the time stamp may hold commas of their own. Every
 * search stops at the indication's end, not at a zero byte: "@" is GSM code 0.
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
#define CMT_KEYWORD_LEN 5
#define CMT_FIELDS_LONG 10 /* the header AT+CSDH=1 gives, the length last */
#define CMT_FIELD_DCS 6
#define CMT_NUMBER_DIGITS_MAX 3
#define CMT_FIELD_STAMP 2  /* <oa>,<alpha>,<scts> */
#define CMT_STAMP_CHARS 20 /* "yy/MM/dd,hh:mm:ss+zz" */

static_assert(2 * SMS_UD_MAX + 2 <= SMS_BODY_SIZE, "UCS2 body, Ctrl-Z and zero byte fit");
static_assert(CMGS_TEXT_FIXED + UCS2_HEX_PER_CHAR * SMS_TEXT_NUMBER_MAX <= AT_LINE_CMGS_SIZE,
              "the longest number fits the line in UCS2");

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
        /* by its length: "@" is GSM code 0 */
        int n = rec->len < SMS_UD_MAX ? rec->len : SMS_UD_MAX;
        memcpy(body, rec->text, (size_t)n);
        body_end(body, n);
        return snprintf(line, AT_LINE_CMGS_SIZE, "AT+CMGS=\"%.*s\"\r", tpa_len, rec->tpa);
    }

    /* A number cut to fit the line would send the message to someone else: a destination
       whose UCS2 form does not fit is refused with an empty line and an empty body. */
    if (CMGS_TEXT_FIXED + UCS2_HEX_PER_CHAR * tpa_len > AT_LINE_CMGS_SIZE) {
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
    return snprintf(line, AT_LINE_CMGS_SIZE, "AT+CMGS=\"%s\"\r", number_hex);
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

/* Where the number, the time stamp and the text stand in the indication, null where the header
   lacks them, and how the text reads (sms_text_data_coding). */
struct CmtSpans
{
    const char *number;
    const char *number_end;
    const char *stamp;
    const char *stamp_end;
    const char *text;
    const char *text_end;
    int coding;
};

/* The first c in [p, end), or null; a null p gives null. */
static const char *find(const char *p, const char *end, char c)
{
    return p != nullptr && p < end ? (const char *)memchr(p, c, (size_t)(end - p)) : nullptr;
}

/* The first c behind p, or null; a null p gives null. */
static const char *find_after(const char *p, const char *end, char c)
{
    return p != nullptr ? find(p + 1, end, c) : nullptr;
}

/* The CR of the first CR LF in [p, end), or null. */
static const char *find_crlf(const char *p, const char *end)
{
    for (const char *cr = find(p, end, '\r'); cr != nullptr; cr = find_after(cr, end, '\r'))
        if (cr + 1 < end && cr[1] == '\n')
            return cr;
    return nullptr;
}

static const char *behind_keyword(const char *text, const char *end)
{
    bool keyword = end - text >= CMT_KEYWORD_LEN && memcmp(text, CMT_KEYWORD, CMT_KEYWORD_LEN) == 0;
    return keyword ? text + CMT_KEYWORD_LEN : text;
}

/* A decimal field of at most three digits in [p, end), blanks around it allowed; -1 for
   anything else. */
static int field_number(const char *p, const char *end)
{
    while (p < end && *p == ' ')
        p++;
    while (end > p && end[-1] == ' ')
        end--;
    if (p == end || end - p > CMT_NUMBER_DIGITS_MAX)
        return -1;
    int v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return -1;
        v = 10 * v + (*p - '0');
    }
    return v;
}

/* Where the fields of [p, end) start, counted by the commas outside quotes, into field (room for
   max); result how many there are, max + 1 for more than max. */
static int header_fields(const char *p, const char *end, const char **field, int max)
{
    int count = 0;
    bool quoted = false;
    field[count++] = p;
    for (; p < end; p++) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ',' && !quoted) {
            if (count == max)
                return max + 1;
            field[count++] = p + 1;
        }
    }
    return count;
}

/* The <dcs> and <length> fields of a header of len bytes (without its CR LF) that has the ten
   fields AT+CSDH=1 gives, each -1 when it is no number; false for any other header. */
static bool cmt_long_fields(const char *header, int len, int *dcs, int *length)
{
    if (header == nullptr || len <= 0)
        return false;
    const char *end = header + len;
    const char *field[CMT_FIELDS_LONG]; /* where each starts */
    if (header_fields(behind_keyword(header, end), end, field, CMT_FIELDS_LONG) != CMT_FIELDS_LONG)
        return false;
    *dcs = field_number(field[CMT_FIELD_DCS], field[CMT_FIELD_DCS + 1] - 1);
    *length = field_number(field[CMT_FIELDS_LONG - 1], end);
    return true;
}

/* True for the CMT_STAMP_CHARS characters at p when they have the time stamp's form
   "yy/MM/dd,hh:mm:ss+zz", the zone's sign "+" or "-". */
static bool stamp_form(const char *p)
{
    static const char form[] = "00/00/00,00:00:00+00";
    static_assert(sizeof form - 1 == CMT_STAMP_CHARS, "the form is the stamp's length");
    for (int i = 0; i < CMT_STAMP_CHARS; i++) {
        const char f = form[i], c = p[i];
        const bool ok = f == '0' ? c >= '0' && c <= '9' : f == '+' ? c == '+' || c == '-' : c == f;
        if (!ok)
            return false;
    }
    return true;
}

/* How many fields [p, end) has, counted by the commas outside quotes with the quotes paired from
   the end; where the first max of them from the end start into start (start[0] the last
   field's), and how many quotes it holds into *quotes. */
static int fields_from_end(const char *p, const char *end, const char **start, int max, int *quotes)
{
    bool quoted = false;
    int count = 0;
    *quotes = 0;
    for (const char *q = end; q > p; q--) {
        if (q[-1] == '"') {
            quoted = !quoted;
            ++*quotes;
        } else if (q[-1] == ',' && !quoted) {
            if (count < max)
                start[count] = q;
            count++;
        }
    }
    if (count < max)
        start[count] = p;
    return count + 1;
}

/* The part of [from, to) between its first and its last quote into s, when it has two. */
static bool quoted_part(const char *from, const char *to, CmtSpans *s)
{
    const char *open = find(from, to, '"');
    const char *close = nullptr;
    for (const char *q = find_after(open, to, '"'); q != nullptr; q = find_after(q, to, '"'))
        close = q;
    if (close == nullptr)
        return false;
    s->stamp = open + 1;
    s->stamp_end = close;
    return true;
}

/* The time stamp of the header [p, end) behind the keyword into s->stamp and s->stamp_end, left
   null where there is none. A name may hold commas and quotes of its own, so the stamp is taken
   where no name reaches, counting the fields from the header's end: the last field, or the
   eighth from the end where the header ends in the AT+CSDH=1 fields (<scts>,<tooa>,<fo>,<pid>,
   <dcs>,<sca>,<tosca>,<length>, the length a number), with the number and the name in front.
   Where the header's quotes do not pair, that field counts only in the stamp's form. Where it is
   no quoted field, the stamp is the quoted part of the third field (<oa>,<alpha>,<scts>), the
   fields counted from the start; where the quotes do not pair, the last quoted field of its
   form, which stands behind the name and in front of the length fields, which hold none. */
static void cmt_stamp(const char *p, const char *end, CmtSpans *s)
{
    const char *start[CMT_FIELDS_LONG - CMT_FIELD_STAMP]; /* from the end */
    int quotes;
    const int count = fields_from_end(p, end, start, CMT_FIELDS_LONG - CMT_FIELD_STAMP, &quotes);
    const bool long_form = count >= CMT_FIELDS_LONG && field_number(start[0], end) >= 0;
    const int nth = long_form ? CMT_FIELDS_LONG - CMT_FIELD_STAMP : 1;
    /* the number and the name stand in front */
    if (count >= nth + CMT_FIELD_STAMP &&
        quoted_part(start[nth - 1], nth > 1 ? start[nth - 2] - 1 : end, s)) {
        if (quotes % 2 == 0 || (s->stamp_end - s->stamp == CMT_STAMP_CHARS && stamp_form(s->stamp)))
            return;
        s->stamp = s->stamp_end = nullptr;
    }
    if (quotes % 2 == 0) {
        const char *field[CMT_FIELD_STAMP + 2];
        const int from_start = header_fields(p, end, field, CMT_FIELD_STAMP + 2);
        if (from_start <= CMT_FIELD_STAMP)
            return;
        const char *field_end =
            from_start > CMT_FIELD_STAMP + 1 ? field[CMT_FIELD_STAMP + 1] - 1 : end;
        quoted_part(field[CMT_FIELD_STAMP], field_end, s);
        return;
    }
    const int quoted_chars = CMT_STAMP_CHARS + 2;
    for (long i = (long)(end - p) - quoted_chars; i >= 0; i--) {
        const char *q = p + i;
        const bool starts_field = i == 0 || q[-1] == ',';
        const bool ends_field = q + quoted_chars == end || q[quoted_chars] == ',';
        if (q[0] == '"' && q[quoted_chars - 1] == '"' && starts_field && ends_field &&
            stamp_form(q + 1)) {
            s->stamp = q + 1;
            s->stamp_end = q + 1 + CMT_STAMP_CHARS;
            return;
        }
    }
}

/* How the text behind a header of len bytes reads in the character set coding (*alphabet, as
   sms_text_data_coding gives it) and how long it is (*length, as sms_text_length gives it),
   from one reading of the header's fields. */
static void header_reading(const char *header, int len, int coding, int *alphabet, int *length)
{
    int dcs = -1, n = -1;
    const bool fields = cmt_long_fields(header, len, &dcs, &n);
    const int of_dcs = fields && dcs >= 0 ? dcs_alphabet(dcs) : SMS_DCS_7BIT;
    /* no coding in the header: the set's characters */
    *alphabet = of_dcs == SMS_DCS_7BIT && coding == SMS_TEXT_UCS2 ? SMS_DCS_UCS2 : of_dcs;
    *length = coding != SMS_TEXT_UCS2 && fields && dcs >= 0 && of_dcs == SMS_DCS_7BIT &&
                      n <= SMS_SEPTETS_MAX
                  ? n
                  : -1;
}

int sms_text_length(const char *header, int len, int coding)
{
    int alphabet, length;
    header_reading(header, len, coding, &alphabet, &length);
    return length;
}

static void cmt_find(const char *text, int len, int coding, CmtSpans *s)
{
    const char *end = text + len;
    const char *p = behind_keyword(text, end);
    s->number = s->number_end = s->stamp = s->stamp_end = s->text = s->text_end = nullptr;
    const char *head_end = find_crlf(p, end);
    if (head_end == nullptr)
        head_end = end;
    int length;
    header_reading(text, (int)(head_end - text), coding, &s->coding, &length);
    const char *open = find(p, head_end, '"');
    if (!open)
        return;
    s->number = open + 1;
    s->number_end = find(s->number, head_end, '"');
    if (!s->number_end) {
        s->number = nullptr;
        return;
    }
    cmt_stamp(p, head_end, s);
    /* Only a header that goes on past two commas behind the number to a quote, where the time
       stamp stands, has a text; it begins behind the header's CR LF, wherever its commas are. */
    const char *quote =
        find_after(find_after(find(s->number, head_end, ','), head_end, ','), head_end, '"');
    if (!quote || head_end == end)
        return;
    s->text = head_end + 2;
    if (length >= 0) {
        s->text_end = length < end - s->text ? s->text + length : end;
        return;
    }
    s->text_end = find(s->text, end, '\r');
    if (!s->text_end)
        s->text_end = end;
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

/* Hexadecimal text between start and end into its bytes (at most max) and a zero byte. */
static int hex_bytes(const char *start, const char *end, uint8_t *dst, int max)
{
    int bytes = (start && end) ? (int)(end - start) / 2 : 0;
    if (bytes > max)
        bytes = max;
    hex_to_bytes(start, dst, bytes);
    dst[bytes] = 0;
    return bytes;
}

/* UCS2 hexadecimal text between start and end into its bytes (whole pairs, at most max). */
static int ucs2_hex_bytes(const char *start, const char *end, uint8_t *dst, int max)
{
    uint8_t work[SMS_TEXT_WORK_SIZE];
    int bytes = hex_bytes(start, end, work, max);
    return ucs2_decode(work, dst, bytes);
}

static void cmt_find_all(const char *text, int len, int coding, CmtSpans *s)
{
    cmt_find(text, text != nullptr && len > 0 ? len : 0, coding, s);
}

static int copy_stamp(const CmtSpans *s, char *dst, int size)
{
    return size > 0 ? copy_cut(dst, s->stamp, s->stamp_end, size - 1) : 0;
}

int sms_text_decode(const char *text, int len, SmsTextRecord *rec)
{
    return sms_text_read(text, len, rec, nullptr, nullptr, 0);
}

int sms_text_read(const char *text, int len, SmsTextRecord *rec, int *coding, char *stamp,
                  int stamp_size)
{
    CmtSpans s;
    cmt_find_all(text, len, rec->coding, &s);
    if (coding != nullptr)
        *coding = s.coding;
    if (stamp != nullptr)
        copy_stamp(&s, stamp, stamp_size);
    if (rec->coding != SMS_TEXT_UCS2) {
        copy_cut(rec->tpa, s.number, s.number_end, SMS_TEXT_NUMBER_MAX);
    } else {
        /* The number's code units, low byte each: the module writes it in UCS2 too. */
        uint8_t pairs[2 * SMS_NUMBER_SIZE];
        int n = ucs2_hex_bytes(s.number, s.number_end, pairs, 2 * SMS_TEXT_NUMBER_MAX) / 2;
        for (int i = 0; i < n; i++)
            rec->tpa[i] = (char)pairs[2 * i + 1];
        rec->tpa[n] = '\0';
    }
    switch (s.coding) {
    case SMS_DCS_UCS2:
        return ucs2_hex_bytes(s.text, s.text_end, rec->text, SMS_UD_MAX);
    case SMS_DCS_8BIT:
        return hex_bytes(s.text, s.text_end, rec->text, SMS_UD_MAX);
    default:
        return copy_cut((char *)rec->text, s.text, s.text_end, SMS_UD_MAX);
    }
}

int sms_text_data_coding(const char *text, int len, int coding)
{
    CmtSpans s;
    cmt_find_all(text, len, coding, &s);
    return s.coding;
}

int sms_text_stamp(const char *text, int len, char *dst, int size)
{
    CmtSpans s;
    cmt_find_all(text, len, SMS_TEXT_GSM, &s);
    return copy_stamp(&s, dst, size);
}
