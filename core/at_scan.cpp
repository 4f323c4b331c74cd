/*
 * Response scanner: cuts the module's bytes into units in one walk and dispatches each unit by
 * its keyword, in the order the units came.
 *
 * Outside a unit the walk looks for a keyword, wherever it stands in a line ("ERROR" inside
 * "+CME ERROR:"). The keyword opens a unit whose end its kind decides: a line ends at its CR,
 * the prompt is the ">" alone, a "+CMT:" indication ends with the CR LF of its text line, an
 * "+IPD," frame behind its data. Nothing inside a unit behind its keyword (a message text, the
 * rest of a "+CLIP:" line, frame data) is looked at for keywords. A unit that the read ends
 * inside is kept at the front of the buffer and cut again when the next read has been appended,
 * so a stream gives the same dispatches however it is cut into reads.
 *
 * A zero byte outside a unit ends the text of the scan: the bytes behind it are scanned only
 * when nothing was dispatched in front of it, and the text up to it is then dropped. A zero byte
 * inside a line ends the line.
 */
#include "at_scan.h"

#include <string.h>

#include "sms_pdu.h"
#include "sms_text.h"

enum {
    KW_ERROR,
    KW_CMT,
    KW_PROMPT,
    KW_RING,
    KW_CLIP,
    KW_NO_CARRIER,
    KW_CONNECT_OK,
    KW_ALREADY_CONNECT,
    KW_CLOSE_OK,
    KW_SHUT_OK,
    KW_SEND_OK,
    KW_OK,
    KW_CSCA,
    KW_IPD,
};

const char *const at_keywords[AT_KEYWORD_COUNT] = {
    "ERROR",           "+CMT:",    ">",       "RING",    "+CLIP:", "NO CARRIER", "CONNECT OK",
    "ALREADY CONNECT", "CLOSE OK", "SHUT OK", "SEND OK", "OK",     "+CSCA:",     "+IPD,",
};

static const uint8_t at_keyword_len[AT_KEYWORD_COUNT] = {5,  5, 1, 4, 6, 10, 10,
                                                         15, 8, 7, 7, 2, 6,  5};

uint32_t at_rx_skip;

/* Which answers complete each expect code (the keywords that complete whatever is awaited,
   "+CSCA:" and "+IPD,", are not listed). */
enum {
    ANS_OK = 1,      /* "OK" */
    ANS_PROMPT = 2,  /* ">" */
    ANS_LINK = 4,    /* "ALREADY CONNECT", "CLOSE OK", "SHUT OK", "CONNECT OK", "ERROR" */
    ANS_SEND_OK = 8, /* "SEND OK" */
    ANS_CALL = 16,   /* "NO CARRIER": the final answer of a dial or an answer */
};

#define EXPECT_COUNT 27

static const uint8_t at_answers[EXPECT_COUNT] = {
    ANS_OK,            /* EXPECT_AT */
    0,                 /* EXPECT_CSCA: only "+CSCA:" */
    ANS_OK,            /* EXPECT_CNMI */
    ANS_OK,            /* EXPECT_CMGF */
    ANS_OK,            /* EXPECT_CLIP */
    ANS_OK,            /* EXPECT_CSCS */
    ANS_PROMPT,        /* EXPECT_CMGS_PDU */
    ANS_OK,            /* EXPECT_PDU_BODY */
    0,                 /* EXPECT_NONE */
    ANS_OK | ANS_CALL, /* EXPECT_DIAL */
    ANS_OK | ANS_CALL, /* EXPECT_ANSWER */
    ANS_OK,            /* EXPECT_HANG_UP */
    ANS_OK,            /* EXPECT_DTMF */
    ANS_PROMPT,        /* EXPECT_CMGS_TEXT */
    ANS_OK,            /* EXPECT_TEXT_BODY */
    ANS_OK,            /* EXPECT_CSMP */
    ANS_OK,            /* EXPECT_CGCLASS */
    ANS_OK,            /* EXPECT_CGDCONT */
    ANS_OK,            /* EXPECT_CGATT */
    ANS_OK,            /* EXPECT_CIPCSGP */
    ANS_LINK,          /* EXPECT_CIPSTART */
    ANS_PROMPT,        /* EXPECT_CIPSEND */
    ANS_LINK,          /* EXPECT_CIPCLOSE */
    ANS_LINK,          /* EXPECT_CIPSHUT */
    ANS_SEND_OK,       /* EXPECT_GPRS_DATA */
    ANS_OK,            /* EXPECT_CIPHEAD */
    ANS_OK,            /* EXPECT_CSDH */
};

static bool awaited(uint8_t answer)
{
    return at_expect >= 0 && at_expect < EXPECT_COUNT && (at_answers[at_expect] & answer) != 0;
}

/* at_step_ok first: the worker's step looks at at_waiting before at_step_ok. */
static void at_complete(void)
{
    at_step_ok = 1;
    at_waiting = 0;
    at_expect = EXPECT_NONE;
}

/* ---- cutting the text into units ---- */

/* One unit. Offsets into the text; n is the text's length. */
struct RxUnit
{
    int kind;
    uint32_t at;    /* the keyword's first byte */
    uint32_t eol;   /* a line's CR, or the zero byte or text end that ends it first */
    uint32_t body;  /* a message's text line; a frame's first data byte */
    uint32_t count; /* a frame's data bytes as its header announces them */
    uint32_t end;   /* where the walk goes on: behind the unit, or at the zero byte that broke
                       it off */
    bool whole;     /* a line's CR, a message's two CR LF, a frame's header and data all came */
    bool frame;     /* "+IPD," has a frame header (else only the keyword is taken) */
};

/* How a unit was cut. */
enum {
    CUT_WHOLE,  /* every byte of the unit is in the text, or the unit cannot become whole */
    CUT_BROKEN, /* a zero byte stands inside it: the text ends there */
    CUT_OPEN,   /* the text ends inside it: the rest may come with the next read */
};

/* The first CR in [from, n), or the zero byte in front of it, or n. */
static uint32_t rx_line_end(const char *b, uint32_t from, uint32_t n)
{
    if (from >= n)
        return n;
    const char *cr = (const char *)memchr(b + from, '\r', n - from);
    uint32_t to = cr != nullptr ? (uint32_t)(cr - b) : n;
    const char *zero = (const char *)memchr(b + from, '\0', to - from);
    return zero != nullptr ? (uint32_t)(zero - b) : to;
}

/* The first CR LF in [from, n): its CR, or the zero byte in front of it, or n. */
static uint32_t rx_crlf(const char *b, uint32_t from, uint32_t n)
{
    for (;;) {
        uint32_t p = rx_line_end(b, from, n);
        if (p >= n || b[p] == '\0')
            return p;
        if (p + 1 >= n)
            return n; /* the LF may come with the next read */
        if (b[p + 1] == '\n')
            return p;
        from = p + 1;
    }
}

static int rx_cut_line(const char *b, uint32_t n, RxUnit *u)
{
    u->eol = rx_line_end(b, u->at + at_keyword_len[u->kind], n);
    u->end = u->eol;
    if (u->eol >= n)
        return CUT_OPEN;
    if (b[u->eol] == '\0')
        return CUT_BROKEN;
    u->whole = true;
    u->end = u->eol + 1;
    return CUT_WHOLE;
}

/* "+CMT:", its header line, the message's text line, each ended by CR LF. */
static int rx_cut_message(const char *b, uint32_t n, RxUnit *u)
{
    uint32_t cr = rx_crlf(b, u->at + at_keyword_len[KW_CMT], n);
    if (cr < n && b[cr] == '\r') {
        u->body = cr + 2;
        cr = rx_crlf(b, u->body, n);
    }
    u->eol = u->end = cr;
    if (cr >= n)
        return CUT_OPEN;
    if (b[cr] == '\0')
        return CUT_BROKEN;
    u->whole = true;
    u->end = cr + 2;
    return CUT_WHOLE;
}

/* "+IPD,", the decimal length, optionally more header text, ":", then the data. A header that
   breaks off or runs too long, or a length above AT_IPD_DATA_MAX, makes no frame. A frame too
   long to be stored is dispatched once its header is there: its data still to come is skipped
   as it arrives. */
static int rx_cut_frame(const char *b, uint32_t n, RxUnit *u)
{
    uint32_t i = u->at;
    uint32_t j = i + at_keyword_len[KW_IPD];
    u->end = j;
    u->whole = true; /* no frame: the keyword alone is the unit */
    while (j < n && b[j] == ' ')
        j++;
    uint32_t count = 0;
    while (j < n && b[j] >= '0' && b[j] <= '9' && j - i < AT_IPD_HEAD_MAX) {
        if (count <= AT_IPD_DATA_MAX) /* saturates: a wrapped count must not pass for small */
            count = count * 10 + (uint32_t)(b[j] - '0');
        j++;
    }
    for (;; j++) {
        if (j - i >= AT_IPD_HEAD_MAX || count > AT_IPD_DATA_MAX)
            return CUT_WHOLE;
        if (j >= n)
            return CUT_OPEN;
        if (b[j] == ':')
            break;
        if (b[j] == '\r' || b[j] == '\n' || b[j] == '\0')
            return CUT_WHOLE;
    }
    u->frame = true;
    u->count = count;
    u->body = j + 1;
    if (u->body + count <= n) {
        u->end = u->body + count;
        return CUT_WHOLE;
    }
    u->whole = false;
    u->end = n;
    return count > GPRS_RX_MAX ? CUT_WHOLE : CUT_OPEN;
}

/* Cuts the unit whose keyword of kind starts at at. */
static int rx_cut(const char *b, uint32_t n, int kind, uint32_t at, RxUnit *u)
{
    u->kind = kind;
    u->at = at;
    u->eol = u->body = u->count = 0;
    u->whole = u->frame = false;
    switch (kind) {
    case KW_PROMPT:
        u->end = at + 1;
        u->whole = true;
        return CUT_WHOLE;
    case KW_CMT:
        return rx_cut_message(b, n, u);
    case KW_IPD:
        return rx_cut_frame(b, n, u);
    default:
        return rx_cut_line(b, n, u);
    }
}

static int keyword_count(void)
{
    if (at_keyword_count < 0)
        return 0;
    return at_keyword_count < AT_KEYWORD_COUNT ? at_keyword_count : AT_KEYWORD_COUNT;
}

#define RX_NO_KEYWORD (-1)
#define RX_CUT_SHORT (-2) /* the text ends inside what may still become a keyword */

/* The keyword that starts at i. No keyword is a prefix of another. */
static int rx_keyword_at(const char *b, uint32_t i, uint32_t n)
{
    /* most bytes start no keyword: look at the first character before comparing */
    switch (b[i]) {
    case 'E':
    case '+':
    case '>':
    case 'R':
    case 'N':
    case 'C':
    case 'A':
    case 'S':
    case 'O':
        break;
    default:
        return RX_NO_KEYWORD;
    }
    int found = RX_NO_KEYWORD;
    for (int kind = 0; kind < keyword_count(); ++kind) {
        const char *kw = at_keywords[kind];
        uint32_t len = at_keyword_len[kind];
        if (b[i] != kw[0])
            continue;
        if (i + len <= n) {
            if (memcmp(b + i, kw, len) == 0)
                return kind;
        } else if (memcmp(b + i, kw, n - i) == 0) {
            found = RX_CUT_SHORT;
        }
    }
    return found;
}

/* ---- handlers ---- */

static void on_error(char *, const RxUnit *)
{
    if (awaited(ANS_LINK))
        at_complete();
    else
        at_reset_all();
}

/* The PDU decoder reads zero-terminated text: it is ended behind the message for the call. A
   unit it refuses is no message. */
static void on_cmt(char *b, const RxUnit *u)
{
    if (!u->whole)
        return;
    char saved = b[u->end];
    b[u->end] = '\0';
    int udl = 0;
    if (sms_mode == SMS_MODE_PDU) {
        udl = pdu_decode_deliver(b + u->body, &sms_pdu_rec);
        if (udl != PDU_REFUSED)
            sms_pdu_rec.ud_len = (uint8_t)udl;
    } else {
        if (sms_cscs != 0)
            sms_text_rec.coding = sms_cscs;
        int len = (int)(u->end - u->at);
        sms_text_rec.len = (uint8_t)sms_text_decode(b + u->at, len, &sms_text_rec);
    }
    b[u->end] = saved;
    if (udl != PDU_REFUSED)
        evt_sms_received = 1;
}

static void on_prompt(char *, const RxUnit *)
{
    if (awaited(ANS_PROMPT))
        at_complete();
}

static void on_ring(char *, const RxUnit *)
{
    call_ringing = 1;
}

/* Offset of ch in from..limit, or limit. */
static uint32_t find_char(const char *b, uint32_t from, uint32_t limit, char ch)
{
    const char *p = from < limit ? (const char *)memchr(b + from, ch, limit - from) : nullptr;
    return p != nullptr ? (uint32_t)(p - b) : limit;
}

/* The caller's number, looked for on the keyword's own line: between the quotes ("+CLIP:
   "123",129"), or without quotes up to the comma ("+CLIP: 123,129"). */
static void on_clip(char *b, const RxUnit *u)
{
    uint32_t from = u->at + at_keyword_len[KW_CLIP];
    uint32_t eol = u->eol;
    uint32_t comma = find_char(b, from, eol, ',');
    if (comma >= eol)
        return;
    uint32_t quote = find_char(b, from, eol, '"');
    uint32_t first, last; /* last is one past the number */
    if (quote < eol) {
        /* through the second character in front of the comma, the first being the quote */
        first = quote + 1;
        last = comma >= first + 1 ? comma - 1 : first;
    } else {
        first = from;
        while (first < comma && b[first] == ' ')
            first++;
        last = comma;
        while (last > first && b[last - 1] == ' ')
            last--;
    }
    if (last < first)
        last = first;
    if (last - first > CLIP_NUMBER_SIZE - 1)
        last = first + CLIP_NUMBER_SIZE - 1;
    if (last > first)
        copy_span(clip_number, b + first, b + last - 1);
    else
        clip_number[0] = '\0';
    clip_ready = 1;
}

/* Ends the call; ends the wait only of the dial or answer it is the final answer of. */
static void on_no_carrier(char *, const RxUnit *)
{
    call_ringing = 0;
    call_active = 0;
    if (awaited(ANS_CALL))
        at_complete();
}

static void on_link(char *, const RxUnit *)
{
    if (awaited(ANS_LINK))
        at_complete();
}

static void on_connect_ok(char *b, const RxUnit *u)
{
    task_gprs_connect = 0;
    at_step = 0;
    on_link(b, u);
}

static void on_send_ok(char *, const RxUnit *)
{
    if (awaited(ANS_SEND_OK))
        at_complete();
}

static void on_ok(char *, const RxUnit *)
{
    if (!awaited(ANS_OK))
        return;
    int32_t expect = at_expect;
    at_complete();
    if (expect == EXPECT_CSCS)
        sms_cscs = sms_cscs_asked;
    if (expect == EXPECT_DIAL || expect == EXPECT_ANSWER) {
        call_active = 1;
        call_ringing = 0;
    } else if (expect == EXPECT_HANG_UP) {
        call_active = 0;
    }
}

/* The number must come from this line: the text is ended at the line's end for the call. */
static void on_csca(char *b, const RxUnit *u)
{
    at_complete();
    uint32_t quote = find_char(b, u->at + at_keyword_len[KW_CSCA], u->eol, '"');
    if (quote >= u->eol)
        return;
    char saved = b[u->eol];
    b[u->eol] = '\0';
    at_parse_quoted_number(b + quote, sms_pdu_rec.sca, 8);
    b[u->eol] = saved;
}

static void on_ipd(char *b, const RxUnit *u)
{
    at_complete();
    if (u->frame && u->whole && u->count <= GPRS_RX_MAX) {
        memcpy(gprs_rx_data, b + u->body, u->count);
        gprs_rx_len = (int32_t)u->count;
        evt_gprs_data = 1;
    }
}

typedef void (*at_handler)(char *b, const RxUnit *u);

static const at_handler at_handlers[AT_KEYWORD_COUNT] = {
    on_error, on_cmt,  on_prompt, on_ring,    on_clip, on_no_carrier, on_connect_ok,
    on_link,  on_link, on_link,   on_send_ok, on_ok,   on_csca,       on_ipd,
};

/* Frame data that the text does not hold yet is skipped as it comes. */
static void rx_skip_rest(const RxUnit *u, uint32_t n)
{
    if (u->kind == KW_IPD && u->frame && !u->whole)
        at_rx_skip = u->body + u->count - n;
}

/* The removals: a line through its CR; the prompt when it was awaited; a message through the
   CR of its second CR LF; a frame through its last data byte here (the keyword alone when it
   has no frame header). */
void at_dispatch(int kind, char *buf, char *pos)
{
    if (kind < 0 || kind >= AT_KEYWORD_COUNT)
        return;
    uint32_t n = (uint32_t)strlen(buf);
    RxUnit u;
    rx_cut(buf, n, kind, (uint32_t)(pos - buf), &u);
    bool prompt = kind == KW_PROMPT && awaited(ANS_PROMPT);
    at_handlers[kind](buf, &u);
    rx_skip_rest(&u, n);
    uint32_t last; /* the last byte removed */
    if (kind == KW_PROMPT)
        last = prompt ? u.at : n;
    else if (kind == KW_IPD)
        last = u.end - 1;
    else if (kind == KW_CMT)
        last = u.whole ? u.end - 2 : n;
    else
        last = u.whole ? u.eol : n;
    if (last < n)
        cut_span(buf, pos, buf + last);
}

/* ---- the scan ---- */

void at_scan(char *buf, unsigned *len, int *fill)
{
    uint32_t n = *len > AT_RX_BUF_SIZE ? AT_RX_BUF_SIZE : *len;
    if (at_rx_skip > 0) {
        uint32_t d = at_rx_skip < n ? at_rx_skip : n;
        memmove(buf, buf + d, n - d);
        n -= d;
        at_rx_skip -= d;
    }
    buf[n] = '\0';
    uint32_t keep = n; /* the part kept for the next read starts here */
    bool dispatched = false;
    uint32_t i = 0;
    while (i < n) {
        if (buf[i] == '\0') {
            if (dispatched)
                break; /* what stands behind it is dropped */
            i++;
            continue;
        }
        int kind = rx_keyword_at(buf, i, n);
        if (kind == RX_NO_KEYWORD) {
            i++;
            continue;
        }
        if (kind == RX_CUT_SHORT) {
            keep = i;
            break;
        }
        RxUnit u;
        if (rx_cut(buf, n, kind, i, &u) == CUT_OPEN) {
            keep = i;
            break;
        }
        at_handlers[kind](buf, &u);
        rx_skip_rest(&u, n);
        dispatched = true;
        i = u.end;
    }
    uint32_t kept = n - keep;
    /* a kept part that fills the buffer would stop reading for good */
    if (kept >= AT_RX_BUF_SIZE)
        kept = 0;
    memmove(buf, buf + keep, kept);
    buf[kept] = '\0';
    *len = kept;
    *fill = (int)kept;
}

int at_rx_room(void)
{
    if (at_rx_fill == nullptr || *at_rx_fill < 0)
        return 0;
    return *at_rx_fill < AT_RX_BUF_SIZE ? AT_RX_BUF_SIZE - *at_rx_fill : 0;
}

/* ---- text helpers ---- */

/* UCS2 hex text of a number: four upper-case hex digits a character, each below 0x0100. */
static bool ucs2_number_hex(const char *hex, size_t n)
{
    if (n == 0 || n % 4 != 0)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = hex[i];
        bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!digit || (i % 4 < 2 && c != '0'))
            return false;
    }
    return true;
}

int at_parse_quoted_number(const char *text, char *dst, char coding)
{
    dst[0] = '\0';
    const char *open = strchr(text, '"');
    if (open == nullptr)
        return 0;
    const char *close = strchr(open + 1, '"');
    if (close == nullptr)
        return 0;
    size_t n = (size_t)(close - open - 1);
    char number[AT_SCA_HEX_MAX + 1];
    /* A module that ignored "AT+CSCS" answers in plain characters. */
    if (coding == 8 && ucs2_number_hex(open + 1, n)) {
        if (n > AT_SCA_HEX_MAX)
            n = AT_SCA_HEX_MAX / 4 * 4;
        char hex[AT_SCA_HEX_MAX + 1];
        uint8_t bytes[AT_SCA_WORK_SIZE];
        uint8_t pairs[AT_SCA_WORK_SIZE];
        memcpy(hex, open + 1, n);
        hex[n] = '\0';
        int count = hex_to_bytes(hex, bytes, (int)(n / 2));
        count = ucs2_decode(bytes, pairs, count);
        n = 0;
        for (int i = 0; i + 1 < count; i += 2)
            number[n++] = (char)pairs[i + 1];
    } else {
        if (n > AT_SCA_HEX_MAX)
            n = AT_SCA_HEX_MAX;
        memcpy(number, open + 1, n);
    }
    number[n] = '\0';
    const char *digits = number[0] == '+' ? number + 1 : number;
    /* the number goes into units as semi-octets: anything but digits would spoil them */
    for (const char *c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    size_t len = strlen(digits);
    if (len > SMS_NUMBER_SIZE - 1)
        len = SMS_NUMBER_SIZE - 1;
    memcpy(dst, digits, len);
    dst[len] = '\0';
    return (int)len;
}

int copy_span(char *dst, const char *start, const char *end)
{
    if (end == nullptr || end < start) {
        dst[0] = '\0';
        return 0;
    }
    int n = (int)(end - start + 1);
    memcpy(dst, start, (size_t)n);
    dst[n] = '\0';
    return n;
}

int cut_span(char *buf, char *start, const char *end)
{
    size_t len = strlen(buf);
    if (end == nullptr || end < start || end >= buf + len)
        return (int)len;
    size_t rest = len - (size_t)(end + 1 - buf);
    memmove(start, end + 1, rest + 1);
    return (int)(len - (size_t)(end + 1 - start));
}
