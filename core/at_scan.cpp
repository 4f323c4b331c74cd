/*
 * Response scanner: finds the response keywords in the receive buffer and dispatches them.
 *
 * Keywords are handled by kind, not by place: every "ERROR" before any "+CMT:", and after each
 * dispatch the search starts again with "ERROR". The text of one scan ends at its first zero
 * byte outside frame data; the bytes behind such a zero byte are scanned only when nothing was
 * dispatched in front of it.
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

uint32_t at_rx_skip;

/* Which answers complete each expect code (the keywords that complete whatever is awaited,
   "+CSCA:" and "+IPD,", are not listed). */
enum {
    ANS_OK = 1,      /* "OK" */
    ANS_PROMPT = 2,  /* ">" */
    ANS_LINK = 4,    /* "ALREADY CONNECT", "CLOSE OK", "SHUT OK", "CONNECT OK", "ERROR" */
    ANS_SEND_OK = 8, /* "SEND OK" */
};

#define EXPECT_COUNT 26

static const uint8_t at_answers[EXPECT_COUNT] = {
    ANS_OK,      /* EXPECT_AT */
    0,           /* EXPECT_CSCA: only "+CSCA:" */
    ANS_OK,      /* EXPECT_CNMI */
    ANS_OK,      /* EXPECT_CMGF */
    ANS_OK,      /* EXPECT_CLIP */
    ANS_OK,      /* EXPECT_CSCS */
    ANS_PROMPT,  /* EXPECT_CMGS_PDU */
    ANS_OK,      /* EXPECT_PDU_BODY */
    0,           /* EXPECT_NONE */
    ANS_OK,      /* EXPECT_DIAL */
    ANS_OK,      /* EXPECT_ANSWER */
    ANS_OK,      /* EXPECT_HANG_UP */
    ANS_OK,      /* EXPECT_DTMF */
    ANS_PROMPT,  /* EXPECT_CMGS_TEXT */
    ANS_OK,      /* EXPECT_TEXT_BODY */
    ANS_OK,      /* EXPECT_CSMP */
    ANS_OK,      /* EXPECT_CGCLASS */
    ANS_OK,      /* EXPECT_CGDCONT */
    ANS_OK,      /* EXPECT_CGATT */
    ANS_OK,      /* EXPECT_CIPCSGP */
    ANS_LINK,    /* EXPECT_CIPSTART */
    ANS_PROMPT,  /* EXPECT_CIPSEND */
    ANS_LINK,    /* EXPECT_CIPCLOSE */
    ANS_LINK,    /* EXPECT_CIPSHUT */
    ANS_SEND_OK, /* EXPECT_GPRS_DATA */
    ANS_OK,      /* EXPECT_CIPHEAD */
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

static void at_release(void)
{
    at_waiting = 0;
    at_expect = EXPECT_NONE;
}

/* ---- the text of one scan ---- */

/* Zero bytes inside frame data belong to the data, so the scan keeps the byte count apart
   from the point where the searches stop. */
struct RxText
{
    char *buf;
    uint32_t end; /* searches stop here: the first zero byte outside frame data */
    uint32_t len; /* bytes held, zero bytes included; buf[len] is a zero byte */
    uint8_t kwlen[AT_KEYWORD_COUNT];
};

static void rx_init(RxText *t, char *buf, uint32_t len)
{
    t->buf = buf;
    t->end = len;
    t->len = len;
    for (int kind = 0; kind < AT_KEYWORD_COUNT; ++kind)
        t->kwlen[kind] = (uint8_t)strlen(at_keywords[kind]);
}

/* Written over a keyword whose handler removed nothing, so that the same scan does not
   dispatch it again; such text is always dropped at the end of the scan. */
#define AT_RX_PASSED 0x7F

static bool rx_starts(const RxText *t, uint32_t i, int kind)
{
    const char *kw = at_keywords[kind];
    uint32_t n = t->kwlen[kind];
    return i + n <= t->len && t->buf[i] == kw[0] && memcmp(t->buf + i, kw, n) == 0;
}

/* The keyword that starts at i, or -1. No keyword is a prefix of another. */
static int rx_keyword_at(const RxText *t, uint32_t i)
{
    /* most bytes start no keyword: look at the first character before comparing */
    switch (t->buf[i]) {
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
        return -1;
    }
    for (int kind = 0; kind < AT_KEYWORD_COUNT; ++kind)
        if (rx_starts(t, i, kind))
            return kind;
    return -1;
}

enum { FRAME_BAD, FRAME_PART, FRAME_WHOLE };

struct Frame
{
    int state;
    uint32_t n;    /* data bytes announced */
    uint32_t data; /* offset of the first data byte */
    uint32_t stop; /* one past the last data byte present */
};

/* The "+IPD," frame whose keyword starts at i: "+IPD,", the decimal length, optionally more
   header text, ":", then the data. A frame longer than GPRS_RX_MAX is not stored, so it counts
   as whole once its header is there and the data still to come is skipped later. */
static Frame rx_frame_at(const RxText *t, uint32_t i)
{
    Frame f = {FRAME_BAD, 0, 0, 0};
    const char *b = t->buf;
    uint32_t j = i + 5;
    while (j < t->len && b[j] == ' ')
        j++;
    while (j < t->len && b[j] >= '0' && b[j] <= '9' && j - i < AT_IPD_HEAD_MAX) {
        if (f.n <= AT_IPD_DATA_MAX) /* saturates: a wrapped count must not pass for small */
            f.n = f.n * 10 + (uint32_t)(b[j] - '0');
        j++;
    }
    for (;; j++) {
        if (j - i >= AT_IPD_HEAD_MAX || f.n > AT_IPD_DATA_MAX)
            return f;
        if (j >= t->len) {
            f.state = FRAME_PART;
            return f;
        }
        if (b[j] == ':')
            break;
        if (b[j] == '\r' || b[j] == '\n' || b[j] == '\0')
            return f;
    }
    f.data = j + 1;
    if (f.data + f.n <= t->len) {
        f.stop = f.data + f.n;
        f.state = FRAME_WHOLE;
    } else if (f.n > GPRS_RX_MAX) {
        f.stop = t->len;
        f.state = FRAME_WHOLE;
    } else {
        f.state = FRAME_PART;
    }
    return f;
}

/* The next position a search looks at: frame data is passed over. */
static uint32_t rx_next(const RxText *t, uint32_t i)
{
    if (t->buf[i] == '+' && rx_starts(t, i, KW_IPD)) {
        Frame f = rx_frame_at(t, i);
        if (f.state == FRAME_WHOLE)
            return f.stop;
        if (f.state == FRAME_PART)
            return t->len;
    }
    return i + 1;
}

/* First CR at or behind from, before limit; limit when none. With lf, a CR LF. */
static uint32_t rx_find_cr(const RxText *t, uint32_t from, uint32_t limit, bool lf)
{
    for (uint32_t i = from; i < limit; i = rx_next(t, i)) {
        if (t->buf[i] == '\0')
            break; /* the text ends here */
        if (t->buf[i] == '\r' && (!lf || (i + 1 < limit && t->buf[i + 1] == '\n')))
            return i;
    }
    return limit;
}

/* The CR of the second CR LF behind a "+CMT:" at i, or end when it has not come. */
static uint32_t rx_message_cr(const RxText *t, uint32_t i)
{
    uint32_t cr1 = rx_find_cr(t, i + 5, t->end, true);
    if (cr1 >= t->end)
        return t->end;
    return rx_find_cr(t, cr1 + 2, t->end, true);
}

/* The first CR at or behind a walk position, found once and kept while the walk passes over
   the text in front of it, so that a walk over many keywords stays linear. */
struct CrCursor
{
    uint32_t at;
    bool valid;
};

static uint32_t rx_cr_from(const RxText *t, CrCursor *c, uint32_t i)
{
    if (!c->valid || c->at < i) {
        c->at = rx_find_cr(t, i, t->end, false);
        c->valid = true;
    }
    return c->at;
}

/* One past the last byte the response at i needs to be whole; 0 when it has not all come. */
static uint32_t rx_extent(const RxText *t, int kind, uint32_t i, CrCursor *c)
{
    switch (kind) {
    case KW_PROMPT:
        return i + 1;
    case KW_CMT: {
        uint32_t cr = rx_message_cr(t, i);
        return cr < t->end ? cr + 2 : 0;
    }
    case KW_IPD: {
        Frame f = rx_frame_at(t, i);
        if (f.state == FRAME_PART)
            return 0;
        return f.state == FRAME_WHOLE ? f.stop : i + 5;
    }
    default: {
        uint32_t cr = rx_cr_from(t, c, i); /* keywords hold no CR */
        return cr < t->end ? cr + 1 : 0;
    }
    }
}

/* A keyword cut short at the very end of the text (not inside frame data). */
static uint32_t rx_partial_keyword(const RxText *t, uint32_t frames_end)
{
    uint32_t s = t->end > AT_KEYWORD_LEN_MAX ? t->end - AT_KEYWORD_LEN_MAX : 0;
    if (s < frames_end)
        s = frames_end;
    for (; s < t->end; ++s)
        for (int kind = 0; kind < AT_KEYWORD_COUNT; ++kind) {
            size_t rest = t->end - s;
            if (rest < t->kwlen[kind] && memcmp(t->buf + s, at_keywords[kind], rest) == 0)
                return s;
        }
    return t->end;
}

/* What one walk over the text finds: the first occurrence of each keyword and the first
   response that has not come whole. */
#define RX_NONE 0xFFFFFFFFu

struct RxSurvey
{
    uint32_t first[AT_KEYWORD_COUNT];
    uint32_t incomplete; /* RX_NONE when every response in the text is whole */
    uint32_t frames_end; /* one past the last frame's data */
};

/* Also sets t->end. */
static void rx_survey(RxText *t, RxSurvey *v)
{
    for (int kind = 0; kind < AT_KEYWORD_COUNT; ++kind)
        v->first[kind] = RX_NONE;
    v->incomplete = RX_NONE;
    v->frames_end = 0;
    CrCursor cr = {0, false};
    t->end = t->len; /* the searches below stop at a zero byte of their own */
    uint32_t i = 0;
    while (i < t->len && t->buf[i] != '\0') {
        int kind = rx_keyword_at(t, i);
        if (kind >= 0) {
            if (v->first[kind] == RX_NONE)
                v->first[kind] = i;
            if (v->incomplete == RX_NONE && rx_extent(t, kind, i, &cr) == 0)
                v->incomplete = i;
        }
        uint32_t next = rx_next(t, i);
        if (next > i + 1)
            v->frames_end = next;
        i = next;
    }
    t->end = i;
}

/* Where the part to keep for the next read starts (t->end when nothing is kept): the first
   response that has not come whole, or a keyword cut short at the very end. A response in
   front of that point whose end lies behind it waits with it, so that the next scan sees the
   text just as if it had come in one read. */
static uint32_t rx_hold_point(const RxText *t, const RxSurvey *v)
{
    uint32_t hold = v->incomplete != RX_NONE ? v->incomplete : rx_partial_keyword(t, v->frames_end);
    bool moved = hold < t->end;
    while (moved) {
        moved = false;
        CrCursor cr = {0, false};
        for (uint32_t i = 0; i < hold; i = rx_next(t, i)) {
            int kind = rx_keyword_at(t, i);
            if (kind >= 0 && rx_extent(t, kind, i, &cr) > hold) {
                hold = i;
                moved = true;
                break;
            }
        }
    }
    return hold;
}

/* Removes from..to (both included); the bytes behind move down, zero bytes included. */
static void rx_remove(RxText *t, uint32_t from, uint32_t to)
{
    uint32_t n = to - from + 1;
    memmove(t->buf + from, t->buf + to + 1, t->len - to - 1);
    t->len -= n;
    t->end = t->end > to ? t->end - n : from;
    t->buf[t->len] = '\0';
}

/* ---- handlers ---- */

static uint32_t rx_off(const RxText *t, const char *pos)
{
    return (uint32_t)(pos - t->buf);
}

static uint32_t rx_kw_end(const RxText *t, int kind, const char *pos)
{
    return rx_off(t, pos) + t->kwlen[kind];
}

/* The line: the keyword through the first CR behind it; nothing when no CR has come. */
static void rx_remove_line(RxText *t, int kind, const char *pos)
{
    uint32_t cr = rx_find_cr(t, rx_kw_end(t, kind, pos), t->end, false);
    if (cr < t->end)
        rx_remove(t, rx_off(t, pos), cr);
}

/* Offset of ch in from..limit, or limit. */
static uint32_t rx_find_char(const RxText *t, uint32_t from, uint32_t limit, char ch)
{
    for (uint32_t i = from; i < limit; ++i)
        if (t->buf[i] == ch)
            return i;
    return limit;
}

static void on_error(RxText *t, char *pos)
{
    if (awaited(ANS_LINK))
        at_complete();
    else
        at_reset_all();
    rx_remove_line(t, KW_ERROR, pos);
}

static void on_cmt(RxText *t, char *pos)
{
    uint32_t at = rx_off(t, pos);
    uint32_t cr1 = rx_find_cr(t, at + 5, t->end, true);
    if (cr1 >= t->end)
        return;
    uint32_t cr2 = rx_find_cr(t, cr1 + 2, t->end, true);
    if (cr2 >= t->end)
        return;
    /* The decoders read zero-terminated text: end it behind the message's CR LF. */
    char saved = t->buf[cr2 + 2];
    t->buf[cr2 + 2] = '\0';
    if (sms_mode == SMS_MODE_PDU)
        sms_pdu_rec.ud_len = pdu_decode_deliver(t->buf + cr1 + 2, &sms_pdu_rec);
    else {
        if (sms_cscs != 0)
            sms_text_rec.coding = sms_cscs;
        sms_text_rec.len = (uint8_t)sms_text_decode(pos, &sms_text_rec);
    }
    t->buf[cr2 + 2] = saved;
    at_release();
    evt_sms_received = 1;
    rx_remove(t, at, cr2);
}

static void on_prompt(RxText *t, char *pos)
{
    if (!awaited(ANS_PROMPT))
        return;
    at_complete();
    uint32_t at = rx_off(t, pos);
    rx_remove(t, at, at);
}

static void on_ring(RxText *t, char *pos)
{
    call_ringing = 1;
    at_release();
    rx_remove_line(t, KW_RING, pos);
}

/* The caller's number, looked for on the keyword's own line: between the quotes ("+CLIP:
   "123",129"), or without quotes up to the comma ("+CLIP: 123,129"). */
static void store_clip(RxText *t, char *pos)
{
    uint32_t from = rx_kw_end(t, KW_CLIP, pos);
    uint32_t eol = rx_find_cr(t, from, t->end, false);
    uint32_t comma = rx_find_char(t, from, eol, ',');
    if (comma >= eol)
        return;
    uint32_t quote = rx_find_char(t, from, eol, '"');
    uint32_t first, last; /* last is one past the number */
    if (quote < eol) {
        /* through the second character in front of the comma, the first being the quote */
        first = quote + 1;
        last = comma >= first + 1 ? comma - 1 : first;
    } else {
        first = from;
        while (first < comma && t->buf[first] == ' ')
            first++;
        last = comma;
        while (last > first && t->buf[last - 1] == ' ')
            last--;
    }
    if (last < first)
        last = first;
    if (last - first > CLIP_NUMBER_SIZE - 1)
        last = first + CLIP_NUMBER_SIZE - 1;
    if (last > first)
        copy_span(clip_number, t->buf + first, t->buf + last - 1);
    else
        clip_number[0] = '\0';
    clip_ready = 1;
}

static void on_clip(RxText *t, char *pos)
{
    store_clip(t, pos);
    at_release();
    rx_remove_line(t, KW_CLIP, pos);
}

static void on_no_carrier(RxText *t, char *pos)
{
    call_ringing = 0;
    call_active = 0;
    at_release();
    rx_remove_line(t, KW_NO_CARRIER, pos);
}

static void on_link(RxText *t, int kind, char *pos)
{
    if (awaited(ANS_LINK))
        at_complete();
    rx_remove_line(t, kind, pos);
}

static void on_connect_ok(RxText *t, char *pos)
{
    task_gprs_connect = 0;
    at_step = 0;
    on_link(t, KW_CONNECT_OK, pos);
}

static void on_already_connect(RxText *t, char *pos)
{
    on_link(t, KW_ALREADY_CONNECT, pos);
}

static void on_close_ok(RxText *t, char *pos)
{
    on_link(t, KW_CLOSE_OK, pos);
}

static void on_shut_ok(RxText *t, char *pos)
{
    on_link(t, KW_SHUT_OK, pos);
}

static void on_send_ok(RxText *t, char *pos)
{
    if (awaited(ANS_SEND_OK))
        at_complete();
    rx_remove_line(t, KW_SEND_OK, pos);
}

static void on_ok(RxText *t, char *pos)
{
    if (awaited(ANS_OK)) {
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
    rx_remove_line(t, KW_OK, pos);
}

static void on_csca(RxText *t, char *pos)
{
    at_complete();
    uint32_t from = rx_kw_end(t, KW_CSCA, pos);
    uint32_t eol = rx_find_cr(t, from, t->end, false);
    uint32_t quote = rx_find_char(t, from, eol, '"');
    if (quote < eol) {
        /* the number must come from this line */
        char saved = t->buf[eol];
        t->buf[eol] = '\0';
        at_parse_quoted_number(t->buf + quote, sms_pdu_rec.sca, 8);
        t->buf[eol] = saved;
    }
    rx_remove_line(t, KW_CSCA, pos);
}

static void on_ipd(RxText *t, char *pos)
{
    at_complete();
    uint32_t at = rx_off(t, pos);
    Frame f = rx_frame_at(t, at);
    if (f.state == FRAME_BAD) {
        rx_remove(t, at, at + 4);
        return;
    }
    if (f.state == FRAME_PART)
        f.stop = t->len; /* only when called outside a scan: drop what is there */
    if (f.n <= GPRS_RX_MAX && f.state == FRAME_WHOLE) {
        memcpy(gprs_rx_data, t->buf + f.data, f.n);
        gprs_rx_len = (int32_t)f.n;
        evt_gprs_data = 1;
    } else {
        at_rx_skip = f.data + f.n - f.stop;
    }
    rx_remove(t, at, f.stop - 1);
}

typedef void (*at_handler)(RxText *t, char *pos);

static void on_unknown(RxText *, char *) {}

static const at_handler at_handlers[AT_KEYWORD_COUNT] = {
    on_error,           on_cmt,      on_prompt,  on_ring,    on_clip, on_no_carrier, on_connect_ok,
    on_already_connect, on_close_ok, on_shut_ok, on_send_ok, on_ok,   on_csca,       on_ipd,
};

static void rx_dispatch(RxText *t, int kind, char *pos)
{
    (kind >= 0 && kind < AT_KEYWORD_COUNT ? at_handlers[kind] : on_unknown)(t, pos);
}

void at_dispatch(int kind, char *buf, char *pos)
{
    uint32_t n = (uint32_t)strlen(buf);
    RxText t;
    rx_init(&t, buf, n);
    rx_dispatch(&t, kind, pos);
}

/* ---- the scan ---- */

static int keyword_count(void)
{
    if (at_keyword_count < 0)
        return 0;
    return at_keyword_count < AT_KEYWORD_COUNT ? at_keyword_count : AT_KEYWORD_COUNT;
}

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
    RxText t;
    rx_init(&t, buf, n);
    bool read_end = true; /* the text still ends where the read ended */
    bool dispatched = false;
    for (;;) {
        RxSurvey v;
        rx_survey(&t, &v);
        if (dispatched && t.end < t.len) {
            /* what stands behind a zero byte is dropped once a keyword in front of it was
               handled */
            t.len = t.end;
            buf[t.len] = '\0';
            read_end = false;
        }
        uint32_t hold = read_end && t.end == t.len ? rx_hold_point(&t, &v) : t.end;
        int kind = 0;
        for (; kind < keyword_count(); ++kind)
            if (v.first[kind] != RX_NONE && v.first[kind] + t.kwlen[kind] <= hold)
                break;
        if (kind < keyword_count()) {
            char *pos = buf + v.first[kind];
            uint32_t before = t.len;
            rx_dispatch(&t, kind, pos);
            if (t.len == before)
                memset(pos, AT_RX_PASSED, t.kwlen[kind]);
            dispatched = true;
            continue;
        }
        dispatched = false;
        if (t.end < t.len) {
            /* nothing in front of the zero byte: drop it with that text, scan the rest */
            uint32_t cut = t.end + 1;
            memmove(buf, buf + cut, t.len - cut);
            t.len -= cut;
            buf[t.len] = '\0';
            continue;
        }
        uint32_t keep = t.len - hold;
        /* a kept part that fills the buffer would stop reading for good */
        if (keep >= AT_RX_BUF_SIZE)
            keep = 0;
        memmove(buf, buf + hold, keep);
        buf[keep] = '\0';
        *len = keep;
        *fill = (int)keep;
        return;
    }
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
