/*
 * Response scanner: cuts the module's bytes into units in one walk and dispatches each unit by
 * its keyword, in the order the units came.
 *
 * Outside a unit the walk looks for the module's echo of the last write and for a keyword,
 * wherever it stands in a line ("ERROR" inside "+CME ERROR:"). The keyword opens a unit whose
 * end its kind decides: a line ends at its CR, the prompt is the ">" alone, a "+CMT:" indication
 * ends behind its text (as long as the header's length says, else at the CR LF of its text
 * line), an "+IPD," frame behind its data. Nothing inside a unit behind its keyword (a message
 * text, the rest of a "+CLIP:" line, frame data) is looked at for keywords or echo. A unit or an
 * echo that the read ends inside is kept at the front of the buffer and cut again when the next
 * read has been appended, so a stream gives the same dispatches however it is cut into reads.
 *
 * A zero byte counts as absent outside frame data and message texts: before the walk looks at
 * a stretch of text up to the next CR, LF or ":" (a frame's data or a message's text never
 * starts inside one), and before it cuts a line or a message header, it drops the zero bytes
 * there by moving the bytes in front of them on. In a frame's data and a Text-mode text a zero
 * byte is a byte like any other; in a PDU-mode unit it is no hex digit, so the unit is refused.
 */
#include "at_scan.h"

#include <string.h>

#include "gprs_rx.h"
#include "sms_pdu.h"
#include "sms_rx.h"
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

/* The keywords in the order they are searched, by kind, each with its length. An answer to a
   command comes behind the module's echo of that command: one coming first says that no echo
   is on its way. */
struct RxKeyword
{
    const char *text;
    bool answer;
    uint8_t len;
    constexpr RxKeyword(const char *t, bool a) : text(t), answer(a), len(0)
    {
        while (text[len] != '\0')
            len++;
    }
};

static constexpr RxKeyword rx_keywords[AT_KEYWORD_COUNT] = {
    {"ERROR", true},    {"+CMT:", false},      {">", true},          {"RING", false},
    {"+CLIP:", false},  {"NO CARRIER", false}, {"CONNECT OK", true}, {"ALREADY CONNECT", true},
    {"CLOSE OK", true}, {"SHUT OK", true},     {"SEND OK", true},    {"OK", true},
    {"+CSCA:", true},   {"+IPD,", false},
};

/* Which bytes start a keyword: most bytes start none, so the walk looks at this first. */
struct RxFirstChars
{
    bool starts[256];
};

static constexpr RxFirstChars rx_first_chars(void)
{
    RxFirstChars f{};
    for (const RxKeyword &k : rx_keywords)
        f.starts[(unsigned char)k.text[0]] = true;
    return f;
}

static constexpr RxFirstChars rx_first = rx_first_chars();

char at_echo[AT_ECHO_SIZE];
uint16_t at_echo_len;
uint8_t at_echo_data;
uint8_t at_echo_payload;
uint32_t at_echo_from;
uint8_t at_echo_kept;
uint16_t at_echo_border[AT_ECHO_SIZE + 1];
uint8_t at_echo_heard = 1;
uint8_t at_cscs_written;
uint8_t at_cmgf_written;

/* Which answers complete each expect code ("+IPD," completes nothing). */
enum {
    ANS_OK = 1,      /* "OK" */
    ANS_PROMPT = 2,  /* ">" */
    ANS_LINK = 4,    /* "ALREADY CONNECT", "CLOSE OK", "SHUT OK", "CONNECT OK" */
    ANS_SEND_OK = 8, /* "SEND OK" */
    ANS_CALL = 16,   /* "NO CARRIER": the final answer of a dial or an answer */
    ANS_ERROR = 32,  /* "ERROR" is the command's answer, not a failure */
};

static const uint8_t at_answers[] = {
    ANS_OK,               /* EXPECT_AT */
    ANS_OK,               /* EXPECT_CSCA: "+CSCA:" comes in front of it */
    ANS_OK,               /* EXPECT_CNMI */
    ANS_OK,               /* EXPECT_CMGF */
    ANS_OK,               /* EXPECT_CLIP */
    ANS_OK,               /* EXPECT_CSCS */
    ANS_PROMPT,           /* EXPECT_CMGS_PDU */
    ANS_OK,               /* EXPECT_PDU_BODY */
    0,                    /* EXPECT_NONE */
    ANS_OK | ANS_CALL,    /* EXPECT_DIAL */
    ANS_OK | ANS_CALL,    /* EXPECT_ANSWER */
    ANS_OK,               /* EXPECT_HANG_UP */
    ANS_OK,               /* EXPECT_DTMF */
    ANS_PROMPT,           /* EXPECT_CMGS_TEXT */
    ANS_OK,               /* EXPECT_TEXT_BODY */
    ANS_OK,               /* EXPECT_CSMP */
    ANS_OK,               /* EXPECT_CGCLASS */
    ANS_OK,               /* EXPECT_CGDCONT */
    ANS_OK,               /* EXPECT_CGATT */
    ANS_OK,               /* EXPECT_CIPCSGP */
    ANS_LINK | ANS_ERROR, /* EXPECT_CIPSTART */
    ANS_PROMPT,           /* EXPECT_CIPSEND */
    ANS_LINK | ANS_ERROR, /* EXPECT_CIPCLOSE */
    ANS_LINK | ANS_ERROR, /* EXPECT_CIPSHUT */
    ANS_SEND_OK,          /* EXPECT_GPRS_DATA */
    ANS_OK,               /* EXPECT_CIPHEAD */
    ANS_OK | ANS_ERROR,   /* EXPECT_CSDH: a module without it says "ERROR" */
    ANS_OK | ANS_ERROR,   /* EXPECT_ESC: in command mode a module may refuse it */
    ANS_OK | ANS_ERROR,   /* EXPECT_CONSOLE: its final answer, "+CME ERROR:" and "+CMS ERROR:"
                             included */
};
static_assert(sizeof at_answers == EXPECT_COUNT, "an answer set for every expect code");

static bool awaited(uint8_t answer)
{
    return at_expect >= 0 && at_expect < EXPECT_COUNT && (at_answers[at_expect] & answer) != 0;
}

/* ---- cutting the text into units ---- */

/* One unit. Offsets into the text; n is the text's length. */
struct RxUnit
{
    int kind;
    uint32_t at;    /* the keyword's first byte */
    uint32_t eol;   /* a line's CR; a message header's CR */
    uint32_t body;  /* a message's text; a frame's first data byte */
    uint32_t count; /* a message's text bytes; a frame's data bytes as its header announces them */
    uint32_t end;   /* where the walk goes on: behind the unit */
    bool whole;     /* a line's CR, a message's text, a frame's header and data all came */
    bool frame;     /* "+IPD," has a frame header (else only the keyword is taken) */
    bool pdu;       /* "+CMT:" is read as a PDU-mode indication */
};

/* How a unit was cut. */
enum {
    CUT_WHOLE, /* every byte of the unit is in the text, or the unit cannot become whole */
    CUT_OPEN,  /* the text ends inside it: the rest may come with the next read */
    CUT_NONE,  /* not the echo looked for */
};

/* Drops the zero bytes of [from, to): the bytes in front of each move on, so that the text
   still ends at to. Result where it starts now. */
static uint32_t rx_squeeze(char *b, uint32_t from, uint32_t to)
{
    if (from >= to || memchr(b + from, '\0', to - from) == nullptr)
        return from;
    uint32_t w = to;
    for (uint32_t r = to; r > from;)
        if (b[--r] != '\0')
            b[--w] = b[r];
    return w;
}

/* The first CR, LF or ":" in [from, n), or n: the end of a stretch that holds no frame data
   and no message text. */
static uint32_t rx_stretch_end(const char *b, uint32_t from, uint32_t n)
{
    while (from < n && b[from] != '\r' && b[from] != '\n' && b[from] != ':')
        from++;
    return from;
}

/* Offset of ch in [from, limit), or limit. */
static uint32_t find_char(const char *b, uint32_t from, uint32_t limit, char ch)
{
    const char *p = from < limit ? (const char *)memchr(b + from, ch, limit - from) : nullptr;
    return p != nullptr ? (uint32_t)(p - b) : limit;
}

/* The first CR in [from, n) that a LF follows, zero bytes between them dropped (they are no
   text): its CR, and in *lf the LF; n when the text holds none yet. */
static uint32_t rx_crlf(const char *b, uint32_t from, uint32_t n, uint32_t *lf)
{
    for (uint32_t cr = find_char(b, from, n, '\r'); cr < n; cr = find_char(b, *lf, n, '\r')) {
        for (*lf = cr + 1; *lf < n && b[*lf] == '\0'; ++*lf)
            ;
        if (*lf >= n)
            break;
        if (b[*lf] == '\n')
            return cr;
    }
    return n;
}

static int rx_open(RxUnit *u, uint32_t n)
{
    u->end = n;
    return CUT_OPEN;
}

static int rx_cut_line(char *b, uint32_t n, RxUnit *u)
{
    u->eol = find_char(b, u->at + rx_keywords[u->kind].len, n, '\r');
    if (u->eol >= n)
        return rx_open(u, n);
    u->at = rx_squeeze(b, u->at, u->eol);
    u->whole = true;
    u->end = u->eol + 1;
    return CUT_WHOLE;
}

/* The set the text is read in: the module's, else the one last asked for, else GSM. Never the
   coding of a send, which says nothing of what the module does now. */
static int rx_text_coding(void)
{
    if (sms_cscs != 0)
        return sms_cscs;
    if (sms_cscs_asked != 0)
        return sms_cscs_asked;
    return SMS_TEXT_GSM;
}

/* How a "+CMT:" header reads, its fields counted outside quotes (a name may hold commas). */
struct RxCmtFields
{
    int count;
    bool first_quoted;  /* <oa> of Text mode, or a PDU alpha */
    bool third_quoted;  /* <scts> of Text mode */
    bool last_a_number; /* <length> of PDU mode */
};

static bool rx_blank(char c)
{
    return c == ' ' || c == '\t';
}

static void rx_cmt_fields(const char *b, uint32_t from, uint32_t to, RxCmtFields *f)
{
    *f = RxCmtFields{};
    bool quoted = false;
    for (uint32_t start = from;; f->count++) {
        uint32_t end = start;
        while (end < to && (quoted || b[end] != ',')) {
            if (b[end] == '"')
                quoted = !quoted;
            end++;
        }
        uint32_t first = start, last = end; /* the field without its blanks */
        while (first < last && rx_blank(b[first]))
            first++;
        while (last > first && rx_blank(b[last - 1]))
            last--;
        const bool in_quotes = last - first >= 2 && b[first] == '"' && b[last - 1] == '"';
        if (f->count == 0)
            f->first_quoted = in_quotes;
        else if (f->count == 2)
            f->third_quoted = in_quotes;
        f->last_a_number = last > first;
        for (uint32_t i = first; i < last; ++i)
            if (b[i] < '0' || b[i] > '9')
                f->last_a_number = false;
        if (end >= to) {
            f->count++;
            return;
        }
        start = end + 1;
    }
}

/* The mode an indication is read in: the one the module accepted last. Until it accepted one
   since the opening the module may still be in either, left so by an earlier use: then the
   header's form decides ("[<alpha>],<length>" in PDU mode, "<oa>,[<alpha>],<scts>[,...]" in
   Text mode), and only a header of neither form is read in the mode the window shows. */
static bool rx_pdu_mode(const char *b, uint32_t from, uint32_t to)
{
    if (sms_cmgf != SMS_MODE_UNKNOWN)
        return sms_cmgf == SMS_MODE_PDU;
    RxCmtFields f;
    rx_cmt_fields(b, from, to, &f);
    if (f.count == 2 && f.last_a_number)
        return true;
    if (f.count >= 3 && f.first_quoted && f.third_quoted)
        return false;
    return sms_mode == SMS_MODE_PDU;
}

/* "+CMT:", its header line, then the message's text: in Text mode as many bytes as the header's
   length field says where it says one (line ends and zero bytes are text then), else the line
   up to its CR LF. The header ends at its first CR LF. */
static int rx_cut_message(char *b, uint32_t n, RxUnit *u)
{
    uint32_t lf;
    if (rx_crlf(b, u->at + rx_keywords[KW_CMT].len, n, &lf) >= n)
        return rx_open(u, n);
    u->at = rx_squeeze(b, u->at, lf);
    u->eol = lf - 1;
    u->body = lf + 1;
    u->pdu = rx_pdu_mode(b, u->at + rx_keywords[KW_CMT].len, u->eol);
    int length = -1;
    if (!u->pdu)
        length = sms_text_length(b + u->at, (int)(u->eol - u->at), rx_text_coding());
    if (length >= 0) {
        u->count = (uint32_t)length;
        u->end = u->body + u->count;
        if (u->end > n)
            return rx_open(u, n);
    } else {
        uint32_t cr = rx_crlf(b, u->body, n, &lf);
        if (cr >= n)
            return rx_open(u, n);
        u->count = cr - u->body;
        u->end = lf + 1;
    }
    u->whole = true;
    return CUT_WHOLE;
}

/* "+IPD,", the decimal length, optionally more header text, ":", then the data. A header that
   breaks off or runs too long, or a length above AT_IPD_DATA_MAX, makes no frame. A frame is
   kept until its data is whole: the longest header and data fit the receive buffer. The header
   lies in a stretch already free of zero bytes. */
static int rx_cut_frame(const char *b, uint32_t n, RxUnit *u)
{
    uint32_t i = u->at;
    uint32_t j = i + rx_keywords[KW_IPD].len;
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
        if (b[j] == '\r' || b[j] == '\n')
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
    return CUT_OPEN;
}

/* Cuts the unit whose keyword of kind starts at at. */
static int rx_cut(char *b, uint32_t n, int kind, uint32_t at, RxUnit *u)
{
    u->kind = kind;
    u->at = at;
    u->eol = u->body = u->count = 0;
    u->whole = u->frame = u->pdu = false;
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
    if (!rx_first.starts[(unsigned char)b[i]])
        return RX_NO_KEYWORD;
    int found = RX_NO_KEYWORD;
    for (int kind = 0; kind < keyword_count(); ++kind) {
        const RxKeyword &k = rx_keywords[kind];
        if (b[i] != k.text[0])
            continue;
        if (i + k.len <= n) {
            if (memcmp(b + i, k.text, k.len) == 0)
                return kind;
        } else if (memcmp(b + i, k.text, n - i) == 0) {
            found = RX_CUT_SHORT;
        }
    }
    return found;
}

/* ---- the echo ---- */

/* Where the payload's echo may still begin in a scan, and how much of it is known to stand
   there already: a try that fails after k bytes rules out every start before the one its
   border names (at_echo_border), so each byte of a read is matched against the echo about
   once, whatever the payload and the read hold. */
struct RxEchoTry
{
    uint32_t from;   /* no start in front of this */
    uint32_t resume; /* with known > 0: where the match goes on */
    uint16_t known;  /* echo bytes known to stand from `from` on */
    uint16_t base;   /* where in rx_echo_at the first of them is noted */
};

/* Where each byte matched against the payload's echo stands, in the order matched since the
   last fresh try: echo byte m of the try under way at rx_echo_at[base + m]. Within one chain of
   tries the match only moves on, so a read never fills it. */
static uint16_t rx_echo_at[AT_RX_BUF_SIZE];

/* A payload's echo at i, its bytes as they went, zero bytes absent on both sides; where they
   differ, t is set to the next start worth a try. */
static int rx_cut_payload_echo(const char *b, uint32_t i, uint32_t n, uint32_t *end, RxEchoTry *t)
{
    const bool resumed = t->known > 0 && t->from == i;
    uint32_t j = resumed ? t->resume : i;
    uint32_t k = resumed ? t->known : 0;
    if (!resumed)
        t->base = 0;
    for (; k < at_echo_len; ++k, ++j) {
        while (j < n && b[j] == '\0')
            j++;
        if (j >= n)
            return CUT_OPEN;
        if (b[j] != at_echo[k]) {
            /* the longest end of what matched that begins the echo is where it may stand */
            const uint16_t f = at_echo_border[k];
            t->base = (uint16_t)(t->base + k - f);
            t->from = f > 0 ? rx_echo_at[t->base] : j;
            t->resume = j;
            t->known = f;
            return CUT_NONE;
        }
        if (t->base + k >= AT_RX_BUF_SIZE) { /* cannot happen in one read; start afresh */
            t->known = 0;
            t->from = i + 1;
            return CUT_NONE;
        }
        rx_echo_at[t->base + k] = (uint16_t)j;
    }
    *end = j;
    t->known = 0;
    return CUT_WHOLE;
}

/* [from, to) is about to lose its zero bytes: each byte moves on by the zero bytes behind it
   there, and so do the places a try keeps of the bytes it matched. */
static void rx_echo_try_squeezed(const char *b, uint32_t from, uint32_t to, RxEchoTry *t)
{
    if (t->known == 0 || t->from < from || t->from >= to)
        return;
    int m = t->base + t->known - 1; /* the last matched byte in front of to */
    while (m > t->base && rx_echo_at[m] >= to)
        m--;
    uint32_t zeros = 0;
    for (uint32_t r = to; r > from;) {
        if (b[--r] == '\0') {
            zeros++;
            continue;
        }
        if (r == t->resume)
            t->resume += zeros;
        if (m >= t->base && rx_echo_at[m] == r)
            rx_echo_at[m--] = (uint16_t)(r + zeros);
    }
    t->from = rx_echo_at[t->base];
}

/* The echo of the write at i: the written bytes as they came back, zero bytes absent on both
   sides. A written CR comes back with or without the LF written behind it; in a body each CR
   may also bring the module's "> " of text entry, and the LF written behind it may then come
   back on its own behind that; a written Ctrl-Z may be missing. Where the text ends while more
   could still belong to the echo, it is open. */
static int rx_cut_echo(const char *b, uint32_t i, uint32_t n, uint32_t *end)
{
    uint32_t k = 0; /* written bytes matched */
    bool after_cr = false, lf = false, gt = false, blank = false;
    bool lf_written = false; /* the LF behind the CR was the written one's */
    for (uint32_t j = i;; j++) {
        while (j < n && b[j] == '\0')
            j++;
        if (after_cr) {
            if (j >= n)
                return CUT_OPEN;
            if (b[j] == '\n' && !lf && !gt) {
                lf = true;
                if (k < at_echo_len && at_echo[k] == '\n') {
                    k++;
                    lf_written = true;
                }
                continue;
            }
            if (at_echo_data && b[j] == '>' && !gt) {
                gt = true;
                continue;
            }
            if (at_echo_data && b[j] == ' ' && gt && !blank) {
                blank = true;
                continue;
            }
            if (at_echo_data && b[j] == '\n' && gt && lf_written) {
                lf_written = false; /* the module's own LF came first */
                continue;
            }
            after_cr = false;
            if (!lf && k < at_echo_len && at_echo[k] == '\n')
                k++; /* CR LF back as CR */
        }
        for (; k < at_echo_len && at_echo[k] == AT_CTRL_Z; k++) {
            if (j >= n)
                return CUT_OPEN;
            if (b[j] == AT_CTRL_Z)
                break;
        }
        if (k >= at_echo_len) {
            *end = j;
            return CUT_WHOLE;
        }
        if (j >= n)
            return CUT_OPEN;
        if (b[j] != at_echo[k])
            return CUT_NONE;
        after_cr = at_echo[k] == '\r';
        lf = gt = blank = lf_written = false;
        k++;
    }
}

/* An answer came while the echo was still looked for: none is coming. */
static void rx_echo_missed(void)
{
    if (at_echo_len == 0)
        return;
    if (!at_echo_data)
        at_echo_heard = 0;
    at_echo_len = 0;
}

/* ---- handlers ---- */

/* A set the module refused is not the one it is in. */
static void on_error(char *, const RxUnit *)
{
    if (at_cscs_written)
        sms_cscs_asked = sms_cscs;
    at_cscs_written = 0;
    at_cmgf_written = 0;
    if (awaited(ANS_ERROR))
        at_complete();
    else
        at_fail();
}

/* The decoders read from the buffer: the PDU decoder zero-terminated text, which is ended
   behind the unit for the call; the Text-mode decoder the indication's bytes. */
static void on_cmt(char *b, const RxUnit *u)
{
    if (!u->whole)
        return;
    if (u->pdu) {
        /* the decoder would end the unit at the zero byte and take what stands in front */
        if (memchr(b + u->body, '\0', u->count) != nullptr)
            return;
        char saved = b[u->body + u->count];
        b[u->body + u->count] = '\0';
        int udl = pdu_decode_deliver(b + u->body, &sms_pdu_rec);
        b[u->body + u->count] = saved;
        if (udl == PDU_REFUSED)
            return;
        sms_pdu_rec.ud_len = (uint8_t)udl;
        sms_rx_put_pdu(&sms_pdu_rec);
    } else {
        sms_text_rec.coding = (uint8_t)rx_text_coding();
        int len = (int)(u->end - u->at);
        int coding;
        char stamp[SMS_RX_STAMP_SIZE];
        sms_text_rec.len =
            (uint8_t)sms_text_read(b + u->at, len, &sms_text_rec, &coding, stamp, sizeof stamp);
        sms_rx_put_text(&sms_text_rec, coding, stamp);
    }
    evt_sms_received = 1;
}

static void on_prompt(char *, const RxUnit *)
{
    if (awaited(ANS_PROMPT))
        at_complete();
}

static void on_ring(char *, const RxUnit *)
{
    call_set_state(1, call_active);
}

/* The caller's number, looked for on the keyword's own line: between the quotes ("+CLIP:
   "123",129"), or without quotes up to the comma ("+CLIP: 123,129"). */
static void on_clip(char *b, const RxUnit *u)
{
    uint32_t from = u->at + rx_keywords[KW_CLIP].len;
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
    call_set_state(0, 0);
    if (awaited(ANS_CALL))
        at_complete();
}

static void on_link(char *, const RxUnit *)
{
    if (awaited(ANS_LINK))
        at_complete();
}

/* The link is up: the connect task, if it runs, is done; anything else goes on. */
static void on_connect_ok(char *b, const RxUnit *u)
{
    if (at_task == AT_TASK_GPRS_CONNECT)
        at_task_end(AT_TASK_GPRS_CONNECT);
    on_link(b, u);
}

static void on_send_ok(char *, const RxUnit *)
{
    if (awaited(ANS_SEND_OK))
        at_complete();
}

static void on_ok(char *, const RxUnit *)
{
    if (at_cscs_written) {
        at_cscs_written = 0;
        sms_cscs = sms_cscs_asked;
    }
    if (at_cmgf_written) {
        at_cmgf_written = 0;
        sms_cmgf = sms_cmgf_asked;
    }
    if (!awaited(ANS_OK))
        return;
    int32_t expect = at_expect;
    at_complete();
    if (expect == EXPECT_DIAL || expect == EXPECT_ANSWER)
        call_set_up();
    else if (expect == EXPECT_HANG_UP)
        call_set_state(call_ringing, 0);
}

/* The number must come from this line: the text is ended at the line's end for the call. A
   console's "AT+CSCA?" sets it too. The query's "OK" behind it completes the query. */
static void on_csca(char *b, const RxUnit *u)
{
    uint32_t quote = find_char(b, u->at + rx_keywords[KW_CSCA].len, u->eol, '"');
    if (quote >= u->eol)
        return;
    char saved = b[u->eol];
    b[u->eol] = '\0';
    at_parse_quoted_number(b + quote, sms_pdu_rec.sca, 8);
    b[u->eol] = saved;
}

/* Data from the peer, no answer of the module: the outstanding command goes on waiting. */
static void on_ipd(char *b, const RxUnit *u)
{
    if (u->frame && u->whole && u->count <= GPRS_RX_MAX) {
        memcpy(gprs_rx_data, b + u->body, u->count);
        gprs_rx_len = (int32_t)u->count;
        evt_gprs_data = 1;
    }
    if (u->frame && u->whole)
        gprs_rx_put((const uint8_t *)b + u->body, u->count);
}

typedef void (*at_handler)(char *b, const RxUnit *u);

static const at_handler at_handlers[AT_KEYWORD_COUNT] = {
    on_error, on_cmt,  on_prompt, on_ring,    on_clip, on_no_carrier, on_connect_ok,
    on_link,  on_link, on_link,   on_send_ok, on_ok,   on_csca,       on_ipd,
};

/* ---- the scan ---- */

void at_scan(char *buf, unsigned *len, int *fill)
{
    uint32_t n = *len > AT_RX_BUF_SIZE ? AT_RX_BUF_SIZE : *len;
    buf[n] = '\0';
    uint32_t keep = n; /* the part kept for the next read starts here */
    uint32_t i = 0;
    uint32_t clean = 0; /* [i, clean) holds no zero byte */
    RxEchoTry echo_try = {0, 0, 0, 0};
    at_echo_kept = 0;
    while (i < n) {
        if (i >= clean) {
            uint32_t stop = rx_stretch_end(buf, i, n);
            rx_echo_try_squeezed(buf, i, stop, &echo_try);
            uint32_t from = rx_squeeze(buf, i, stop);
            if (i < at_echo_from) /* the bytes before the write moved on with the rest */
                at_echo_from += from - i;
            i = from;
            clean = stop < n ? stop + 1 : n;
            if (i >= n)
                break;
        }
        if (echo_try.known > 0 && i > echo_try.from)
            echo_try = {i, 0, 0, 0}; /* the start it knew of lay inside a response */
        const bool echo_here =
            echo_try.known > 0 ? i == echo_try.from : i >= echo_try.from && buf[i] == at_echo[0];
        if (at_echo_len > 0 && i >= at_echo_from && echo_here) {
            uint32_t end = i;
            int cut = at_echo_payload ? rx_cut_payload_echo(buf, i, n, &end, &echo_try)
                                      : rx_cut_echo(buf, i, n, &end);
            if (cut == CUT_OPEN) {
                keep = i;
                at_echo_kept = 1;
                break;
            }
            if (cut == CUT_WHOLE) {
                if (!at_echo_data)
                    at_echo_heard = 1;
                at_echo_len = 0;
                i = end;
                if (clean < i)
                    clean = i;
                continue;
            }
            if (!at_echo_payload)
                at_echo_len = 0; /* something else that begins as the echo does */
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
            keep = u.at;
            break;
        }
        if (rx_keywords[kind].answer && i >= at_echo_from)
            rx_echo_missed();
        at_handlers[kind](buf, &u);
        i = u.end;
        if (clean < i)
            clean = i;
    }
    uint32_t kept = n - keep;
    /* a kept part that fills the buffer would stop reading for good */
    if (kept >= AT_RX_BUF_SIZE)
        kept = at_echo_kept = 0;
    at_echo_from = at_echo_from > keep && kept > 0 ? at_echo_from - keep : 0;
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

/* ---- what was written ---- */

static char upper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

/* The first n characters of a and b agree but for case. */
static bool same_text(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool at_is_command(const char *data, size_t len, const char *cmd)
{
    size_t cmd_len = strlen(cmd);
    return len >= cmd_len && same_text(data, cmd, cmd_len);
}

/* A setting the engine follows: the command, and the values it reads, each with the value the
   engine keeps for it. */
struct AtSettingValue
{
    const char *name;
    uint8_t value;
};

/* The character sets an "AT+CSCS=" may name that the engine reads, as Text-mode codings. */
static const AtSettingValue at_cscs_sets[] = {
    {"GSM", SMS_TEXT_GSM},
    {"IRA", SMS_TEXT_GSM},
    {"8859-1", SMS_TEXT_GSM},
    {"UCS2", SMS_TEXT_UCS2},
};

static const AtSettingValue at_cmgf_modes[] = {
    {"0", SMS_MODE_PDU},
    {"1", SMS_MODE_TEXT},
};

/* The value that the line data names for cmd (any case, the value quoted or not), or none when
   data is another command or names a value not in the table. */
template <size_t N>
static int setting_named(const char *data, int len, const char *cmd,
                         const AtSettingValue (&values)[N])
{
    if (len < 0 || !at_is_command(data, (size_t)len, cmd))
        return -1;
    const char *p = data + strlen(cmd);
    const char *end = p;
    while (end < data + len && *end != '\r' && *end != '\n')
        end++;
    while (p < end && *p == ' ')
        p++;
    while (end > p && end[-1] == ' ')
        end--;
    if (end - p >= 2 && *p == '"' && end[-1] == '"') {
        p++;
        end--;
    }
    for (const AtSettingValue &v : values)
        if (strlen(v.name) == (size_t)(end - p) && same_text(p, v.name, (size_t)(end - p)))
            return v.value;
    return -1;
}

/* at_echo_border[k]: the length of the longest proper end of the echo's first k bytes that
   also begins it. */
static void echo_borders(void)
{
    at_echo_border[0] = 0;
    if (at_echo_len > 0)
        at_echo_border[1] = 0;
    uint16_t f = 0;
    for (uint16_t k = 1; k < at_echo_len; ++k) {
        while (f > 0 && at_echo[k] != at_echo[f])
            f = at_echo_border[f];
        if (at_echo[k] == at_echo[f])
            f++;
        at_echo_border[k + 1] = f;
    }
}

/* Only a command line sets anything; its kind, not its bytes, says what a write is. */
void at_scan_written(const char *data, int len, int kind)
{
    if (data == nullptr || len < 0)
        len = 0;
    bool command = kind == AT_WRITE_COMMAND;
    int set = command ? setting_named(data, len, "AT+CSCS=", at_cscs_sets) : -1;
    if (set >= 0)
        sms_cscs_asked = (uint8_t)set;
    at_cscs_written = set >= 0;
    int mode = command ? setting_named(data, len, "AT+CMGF=", at_cmgf_modes) : -1;
    if (mode >= 0)
        sms_cmgf_asked = (uint8_t)mode;
    at_cmgf_written = mode >= 0;
    /* An echo the last read ended inside came: the part kept is all its own, and what is left
       of it (a line end that may follow) is no answer. */
    if (at_echo_kept && at_rx_len != nullptr && at_rx_fill != nullptr) {
        if (!at_echo_data)
            at_echo_heard = 1;
        at_echo_len = 0;
        *at_rx_len = 0;
        *at_rx_fill = 0;
    }
    at_echo_kept = 0;
    at_echo_from = at_rx_len != nullptr ? *at_rx_len : 0;
    /* an echo comes before anything else: a command's still missing at the next write (sent on
       its answer or its timeout) is not coming */
    if (at_echo_len > 0 && !at_echo_data)
        at_echo_heard = 0;
    at_echo_data = !command;
    at_echo_payload = kind == AT_WRITE_PAYLOAD;
    at_echo_len = 0;
    /* a module in entry does not echo the ESC that ends it */
    if (kind == AT_WRITE_ESC || (!command && !at_echo_heard))
        return;
    for (int i = 0; i < len && at_echo_len < AT_ECHO_SIZE; i++)
        if (data[i] != '\0')
            at_echo[at_echo_len++] = data[i];
    if (at_echo_payload)
        echo_borders();
}

/* A mode line that got no answer may or may not have been taken. */
void at_scan_timed_out(void)
{
    if (at_cmgf_written)
        sms_cmgf = SMS_MODE_UNKNOWN;
}

void at_scan_reset(void)
{
    at_echo_len = 0;
    at_echo_data = 0;
    at_echo_payload = 0;
    at_echo_from = 0;
    at_echo_kept = 0;
    at_echo_heard = 1;
    at_cscs_written = 0;
    at_cmgf_written = 0;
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
