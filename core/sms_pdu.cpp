/*
 * SMS PDU codec: hexadecimal text, 7-bit packing, UCS2, semi-octets, SMS-SUBMIT and SMS-DELIVER
 * units.
 *
 * Units follow GSM 03.40 with the GSM 07.05 service-centre address in front. The decoder reads
 * a unit only up to its end (first zero byte, CR or LF) and writes every record field within
 * its size, whatever the unit's length octets announce.
 */
#include "sms_pdu.h"

#include <stdio.h>
#include <string.h>

#define PDU_TYPE_INTERNATIONAL 0x91
#define PDU_FO_SUBMIT 0x11 /* TP-MTI SMS-SUBMIT, TP-VPF relative */
#define PDU_MTI_MASK 0x03  /* TP-MTI: the first octet's two low bits */
#define PDU_MTI_DELIVER 0x00
#define PDU_VP_FIVE_MINUTES 0x00
#define PDU_NUMBER_MAX (SMS_NUMBER_SIZE - 1)
#define PDU_HEAD_OCTETS 4 /* TP-PID, TP-DCS, TP-VP, TP-UDL in the encoder's work area */
#define PDU_SCTS_OCTETS 7
#define PDU_TON_MASK 0x70 /* type of number, in the type-of-address octet */
#define PDU_TON_ALPHANUMERIC 0x50
#define PDU_NAME_MAX 11 /* characters of an alphanumeric address: its 20 semi-octets */
#define PDU_NAME_OCTETS 10
#define GSM7_ESCAPE 0x1B

#define PDU_DIGITS_MAX 20 /* an address of 03.40 (and the service centre's of 07.05) */
#define PDU_ADDRESS_OCTETS ((PDU_DIGITS_MAX + 1) / 2)

/* Service centre (2 + 10 octets), first octet to a 20-digit destination (4 + 10), the work area
   (4 + 160 user-data octets at most: a ud_len above the record's data is cut), all as hex. */
#define PDU_SUBMIT_MAX_CHARS                                                                       \
    (2 * (2 + PDU_ADDRESS_OCTETS + 4 + PDU_ADDRESS_OCTETS + PDU_HEAD_OCTETS + SMS_UD_MAX))
static_assert(PDU_SUBMIT_MAX_CHARS + 2 <= SMS_BODY_SIZE, "unit, Ctrl-Z and zero byte fit");
static_assert(PDU_HEAD_OCTETS + SMS_UD_MAX <= PDU_ENC_WORK_SIZE, "work area holds the data");

static const char hex_digits[] = "0123456789ABCDEF";

/* Any character that is not a decimal digit counts as a letter digit. Unsigned, so that
   characters below "0" give a defined value instead of a negative shift. */
static unsigned hex_value(char c)
{
    unsigned u = (unsigned char)c;
    return (u >= '0' && u <= '9') ? u - 0x30 : u - 0x37;
}

int hex_to_bytes(const char *hex, void *dst, int count)
{
    uint8_t *out = (uint8_t *)dst;
    for (int i = 0; i < count; i++)
        out[i] = (uint8_t)(((hex_value(hex[2 * i]) << 4) & 0xFF) | hex_value(hex[2 * i + 1]));
    return count;
}

int bytes_to_hex(const void *src, char *dst, int count)
{
    const uint8_t *in = (const uint8_t *)src;
    int n = 0;
    for (int i = 0; i < count; i++) {
        dst[n++] = hex_digits[in[i] >> 4];
        dst[n++] = hex_digits[in[i] & 0x0F];
    }
    dst[n] = '\0';
    return n;
}

int gsm7_pack(const void *text, void *dst, int count)
{
    const uint8_t *in = (const uint8_t *)text;
    uint8_t *out = (uint8_t *)dst;
    if (count > SMS_SEPTETS_MAX)
        count = SMS_SEPTETS_MAX;
    unsigned carry = 0;
    int n = 0;
    for (int i = 0; i < count; i++) {
        /* A byte of 0x80 or above would spill its top bit into the next septet. */
        unsigned c = in[i] & 0x7F;
        int k = i % 8;
        if (k == 0) {
            carry = c;
            continue;
        }
        out[n++] = (uint8_t)(((c << (8 - k)) | carry) & 0xFF);
        carry = c >> k;
    }
    return n;
}

int gsm7_unpack(const void *src, void *dst, int count)
{
    const uint8_t *in = (const uint8_t *)src;
    uint8_t *out = (uint8_t *)dst;
    if (count > SMS_UD_OCTETS_MAX)
        count = SMS_UD_OCTETS_MAX;
    unsigned carry = 0;
    int b = 0;
    int n = 0;
    for (int i = 0; i < count; i++) {
        unsigned o = in[i];
        out[n++] = (uint8_t)(((o << b) | carry) & 0x7F);
        carry = o >> (7 - b);
        b++;
        if (b == 7) {
            out[n++] = (uint8_t)carry;
            b = 0;
            carry = 0;
        }
    }
    out[n] = 0;
    return n;
}

int ucs2_bytes_to_units(const void *src, uint16_t *dst, int count)
{
    const uint8_t *in = (const uint8_t *)src;
    int units = count > 0 ? count / 2 : 0;
    if (units > UCS2_UNITS_MAX)
        units = UCS2_UNITS_MAX;
    for (int i = 0; i < units; i++)
        dst[i] = (uint16_t)((in[2 * i] << 8) | in[2 * i + 1]);
    dst[units] = 0;
    return units;
}

int ucs2_encode(const void *src, void *dst, int count)
{
    uint16_t units[UCS2_UNITS_MAX + 1];
    uint8_t *out = (uint8_t *)dst;
    int n = ucs2_bytes_to_units(src, units, count);
    for (int i = 0; i < n; i++) {
        out[2 * i] = (uint8_t)(units[i] >> 8);
        out[2 * i + 1] = (uint8_t)(units[i] & 0xFF);
    }
    return 2 * n;
}

int ucs2_decode(const void *src, void *dst, int count)
{
    int n = ucs2_encode(src, dst, count);
    ((uint8_t *)dst)[n] = 0;
    return n;
}

int digits_swap_pad(const char *digits, char *dst, int count)
{
    int n = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        dst[n++] = digits[i + 1];
        dst[n++] = digits[i];
    }
    if (count > 0 && count % 2 == 1) {
        dst[n++] = 'F';
        dst[n++] = digits[count - 1];
    }
    dst[n] = '\0';
    return n;
}

int bytes_copy_nul(const void *src, void *dst, int count)
{
    if (count < 0)
        count = 0;
    memcpy(dst, src, (size_t)count);
    ((uint8_t *)dst)[count] = 0;
    return count;
}

/* ---- coding schemes ---- */

/* How a coding group (the high four bits of a TP-DCS) names its alphabet. */
enum {
    DCS_CHARACTERS, /* GSM 7-bit */
    DCS_UCS2,       /* message waiting, UCS2 */
    DCS_BITS_3_2,   /* general groups: bits 3 and 2 name the alphabet */
    DCS_BIT_2,      /* data coding group: bit 2 set for 8-bit data */
};

static const uint8_t dcs_groups[16] = {
    DCS_BITS_3_2,   DCS_BITS_3_2,   DCS_BITS_3_2,   DCS_BITS_3_2,
    DCS_BITS_3_2,   DCS_BITS_3_2,   DCS_BITS_3_2,   DCS_BITS_3_2,
    DCS_CHARACTERS, DCS_CHARACTERS, DCS_CHARACTERS, DCS_CHARACTERS, /* reserved */
    DCS_CHARACTERS, DCS_CHARACTERS, DCS_UCS2,       DCS_BIT_2,      /* waiting, data */
};

int dcs_alphabet(int dcs)
{
    switch (dcs_groups[(dcs >> 4) & 0x0F]) {
    case DCS_UCS2:
        return SMS_DCS_UCS2;
    case DCS_BITS_3_2:
        return (dcs & 0x0C) == 0x04   ? SMS_DCS_8BIT
               : (dcs & 0x0C) == 0x08 ? SMS_DCS_UCS2
                                      : SMS_DCS_7BIT;
    case DCS_BIT_2:
        return (dcs & 0x04) != 0 ? SMS_DCS_8BIT : SMS_DCS_7BIT;
    default:
        return SMS_DCS_7BIT;
    }
}

/* ---- SMS-SUBMIT ---- */

/* The digits of a record number: at most the field, a leading "+" dropped (the unit already
   says international), since "+" is no semi-octet and the module would refuse the unit; an
   address holds 20 digits at most. */
static const char *number_digits(const char *field, int *count)
{
    int n = (int)strnlen(field, PDU_NUMBER_MAX);
    if (n > 0 && field[0] == '+') {
        field++;
        n--;
    }
    *count = n < PDU_DIGITS_MAX ? n : PDU_DIGITS_MAX;
    return field;
}

/* Length of UCS2 data: bytes in front of the first zero code unit, pair by pair. */
static int ucs2_data_len(const uint8_t *ud)
{
    int n = 0;
    while (n < SMS_UD_OCTETS_MAX && (ud[n] != 0 || ud[n + 1] != 0))
        n += 2;
    return n;
}

/* TP-UDL and the user-data octets behind it, chosen by the exact value of dcs. */
static int submit_user_data(const SmsPduRecord *rec, uint8_t *udl, uint8_t *out)
{
    if (rec->dcs == SMS_DCS_7BIT) {
        /* Counted, not zero-terminated: "@" is septet 0. */
        int chars = rec->ud_len;
        if (chars > SMS_SEPTETS_MAX)
            chars = SMS_SEPTETS_MAX;
        *udl = (uint8_t)chars;
        /* One zero septet behind the text fills the last octet. */
        uint8_t septets[SMS_SEPTETS_MAX + 1];
        memcpy(septets, rec->ud, (size_t)chars);
        septets[chars] = 0;
        return gsm7_pack(septets, out, chars + 1);
    }
    if (rec->dcs == SMS_DCS_UCS2) {
        int len = ucs2_data_len(rec->ud);
        *udl = (uint8_t)len;
        return ucs2_encode(rec->ud, out, len);
    }
    int len = rec->ud_len;
    if (len > SMS_UD_MAX)
        len = SMS_UD_MAX;
    *udl = (uint8_t)len;
    memcpy(out, rec->ud, (size_t)len);
    return len;
}

int pdu_encode_submit(const SmsPduRecord *rec, char *dst)
{
    int n = 0;
    int sca_len;
    const char *sca = number_digits(rec->sca, &sca_len);
    uint8_t head[2] = {(uint8_t)((sca_len + 1) / 2 + 1), PDU_TYPE_INTERNATIONAL};
    n += bytes_to_hex(head, dst + n, 2);
    n += digits_swap_pad(sca, dst + n, sca_len);

    int tpa_len;
    const char *tpa = number_digits(rec->tpa, &tpa_len);
    uint8_t tpdu[4] = {PDU_FO_SUBMIT, 0x00, (uint8_t)tpa_len, PDU_TYPE_INTERNATIONAL};
    n += bytes_to_hex(tpdu, dst + n, 4);
    n += digits_swap_pad(tpa, dst + n, tpa_len);

    uint8_t work[PDU_ENC_WORK_SIZE];
    work[0] = rec->pid;
    work[1] = (uint8_t)(rec->dcs | rec->dcs_extra);
    work[2] = PDU_VP_FIVE_MINUTES;
    int ud_octets = submit_user_data(rec, &work[3], work + PDU_HEAD_OCTETS);
    n += bytes_to_hex(work, dst + n, PDU_HEAD_OCTETS + ud_octets);
    return n;
}

int pdu_build_cmgs(const SmsPduRecord *rec, char *line, char *body)
{
    int h = pdu_encode_submit(rec, body);
    body[h] = AT_CTRL_Z;
    body[h + 1] = '\0';
    uint8_t sc_len;
    hex_to_bytes(body, &sc_len, 1);
    /* The count covers the TPDU alone: not the length octet nor the service-centre address. */
    int count = h / 2 - (sc_len + 1);
    int len = snprintf(line, AT_LINE_SIZE, "AT+CMGS=%d\r", count);
    return len < AT_LINE_SIZE ? len : AT_LINE_SIZE - 1;
}

/* ---- SMS-DELIVER ---- */

/* Whole octets of the unit: it ends at its first zero byte, CR or LF; a lone last digit is no
   octet. -1 when the unit holds a character that is no hex digit: such text is no unit, and
   its characters would reach the service centre that later sends encode. */
static int unit_octets(const char *hex)
{
    int n = 0;
    for (; hex[n] != '\0' && hex[n] != '\r' && hex[n] != '\n'; n++)
        if (!((hex[n] >= '0' && hex[n] <= '9') || (hex[n] >= 'A' && hex[n] <= 'F')))
            return -1;
    return n / 2;
}

static uint8_t octet_at(const char *hex, int index)
{
    uint8_t o;
    hex_to_bytes(hex + 2 * index, &o, 1);
    return o;
}

/* Semi-octets of the octets [first, first + octets) of the unit into dst (size bytes), pairs
   swapped, a final "F" dropped, cut to the field; octets past the unit's end are not read. */
static void swap_semi_octets(const char *hex, int total, int first, int octets, char *dst, int size)
{
    if (first > total)
        first = total;
    if (octets > total - first)
        octets = total - first;
    int chars = octets > 0 ? 2 * octets : 0;
    const char *src = hex + 2 * first;
    if (chars > 0 && src[chars - 2] == 'F')
        chars--;
    if (chars > size - 1)
        chars = size - 1;
    for (int i = 0; i < chars; i++)
        dst[i] = src[i ^ 1];
    dst[chars] = '\0';
}

/* The GSM 03.38 default alphabet in Latin-1, septet by septet; "?" where the character is not
   in Latin-1 (the Greek capitals); the escape's own place holds a blank. */
static const uint8_t gsm7_latin1[128] = {
    0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC, 0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5,
    '?',  0x5F, '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  '?',  ' ',  0xC6, 0xE6, 0xDF, 0xC9,
    ' ',  '!',  '"',  '#',  0xA4, '%',  '&',  '\'', '(',  ')',  '*',  '+',  ',',  '-',  '.',  '/',
    '0',  '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  ':',  ';',  '<',  '=',  '>',  '?',
    0xA1, 'A',  'B',  'C',  'D',  'E',  'F',  'G',  'H',  'I',  'J',  'K',  'L',  'M',  'N',  'O',
    'P',  'Q',  'R',  'S',  'T',  'U',  'V',  'W',  'X',  'Y',  'Z',  0xC4, 0xD6, 0xD1, 0xDC, 0xA7,
    0xBF, 'a',  'b',  'c',  'd',  'e',  'f',  'g',  'h',  'i',  'j',  'k',  'l',  'm',  'n',  'o',
    'p',  'q',  'r',  's',  't',  'u',  'v',  'w',  'x',  'y',  'z',  0xE4, 0xF6, 0xF1, 0xFC, 0xE0,
};

/* The extension table behind the escape: the code and its character in Latin-1 ("?" for the
   euro sign). */
static const struct
{
    uint8_t code;
    uint8_t latin1;
} gsm7_extension[] = {
    {0x0A, 0x0C}, {0x14, '^'}, {0x28, '{'}, {0x29, '}'}, {0x2F, '\\'},
    {0x3C, '['},  {0x3D, '~'}, {0x3E, ']'}, {0x40, '|'}, {0x65, '?'},
};

/* An escaped code the extension table lacks stands for its basic character. */
static uint8_t gsm7_escaped(uint8_t code)
{
    for (const auto &e : gsm7_extension)
        if (e.code == code)
            return e.latin1;
    return gsm7_latin1[code & 0x7F];
}

/* The alphanumeric address of semi_octets semi-octets at octet first of the unit into dst
   (SMS_NUMBER_SIZE bytes): its packed septets as Latin-1 text, at most PDU_NAME_MAX characters;
   octets past the unit's end are not read. An escape with nothing behind it is a blank, and so
   are two escapes (the escape to a further table). */
static void address_name(const char *hex, int total, int first, int semi_octets, char *dst)
{
    int octets = (semi_octets + 1) / 2;
    if (octets > PDU_NAME_OCTETS)
        octets = PDU_NAME_OCTETS;
    if (first > total)
        first = total;
    if (octets > total - first)
        octets = total - first;
    uint8_t packed[PDU_NAME_OCTETS];
    uint8_t septets[PDU_NAME_OCTETS + PDU_NAME_OCTETS / 7 + 1];
    hex_to_bytes(hex + 2 * first, packed, octets);
    int count = gsm7_unpack(packed, septets, octets);
    int chars = 4 * semi_octets / 7; /* the fill bits of the last octet make no character */
    if (chars > count)
        chars = count;
    if (chars > PDU_NAME_MAX)
        chars = PDU_NAME_MAX;
    int n = 0;
    for (int i = 0; i < chars; i++) {
        uint8_t s = septets[i];
        if (s != GSM7_ESCAPE)
            dst[n++] = (char)gsm7_latin1[s];
        else if (i + 1 >= chars)
            dst[n++] = ' ';
        else if (septets[++i] == GSM7_ESCAPE)
            dst[n++] = ' ';
        else
            dst[n++] = (char)gsm7_escaped(septets[i]);
    }
    dst[n] = '\0';
}

/* User data from octet first on, read by the alphabet of rec->dcs and cut to the octets the unit
   holds and the work area; returns TP-UDL after the cuts. */
static int deliver_user_data(const char *hex, int total, int first, int udl, SmsPduRecord *rec)
{
    const int alphabet = dcs_alphabet(rec->dcs);
    int octets;
    if (alphabet == SMS_DCS_7BIT) {
        if (udl > SMS_SEPTETS_MAX)
            udl = SMS_SEPTETS_MAX;
        octets = (7 * udl + 7) / 8;
    } else {
        if (udl > PDU_DEC_WORK_SIZE)
            udl = PDU_DEC_WORK_SIZE;
        octets = udl;
    }
    int avail = total - first;
    if (avail < 0)
        avail = 0;
    if (octets > avail) {
        octets = avail;
        /* A unit cut short keeps only its whole UCS2 characters. */
        if (alphabet == SMS_DCS_UCS2)
            udl = octets & ~1;
    }

    uint8_t work[PDU_DEC_WORK_SIZE];
    hex_to_bytes(hex + 2 * first, work, octets);
    int got;
    if (alphabet == SMS_DCS_7BIT)
        got = gsm7_unpack(work, rec->ud, octets);
    else if (alphabet == SMS_DCS_UCS2)
        got = ucs2_decode(work, rec->ud, octets) + (octets & 1);
    else
        got = bytes_copy_nul(work, rec->ud, octets);
    return udl < got ? udl : got;
}

int pdu_decode_deliver(const char *hex, SmsPduRecord *rec)
{
    int total = unit_octets(hex);
    if (total < 0)
        return PDU_REFUSED;
    int sc_len = total > 0 ? octet_at(hex, 0) : 0;

    /* Only an SMS-DELIVER is taken, whatever TP-MMS, TP-SRI, TP-UDHI and TP-RP say; any other
       unit leaves the record alone, its service centre too, which every later send uses. */
    int p = 1 + sc_len; /* first octet of the TPDU */
    if (p >= total || (octet_at(hex, p) & PDU_MTI_MASK) != PDU_MTI_DELIVER)
        return PDU_REFUSED;
    swap_semi_octets(hex, total, 2, sc_len - 1, rec->sca, SMS_NUMBER_SIZE);

    /* From here on every field is the new unit's: what it lacks is left empty. */
    rec->tpa[0] = '\0';
    rec->pid = 0;
    rec->dcs = 0;
    rec->scts[0] = '\0';
    rec->ud[0] = rec->ud[1] = 0;

    int udl = 0;
    if (p + 1 < total) {
        int digits = octet_at(hex, p + 1);
        int oa_octets = (digits + 1) / 2;
        bool name = p + 2 < total && (octet_at(hex, p + 2) & PDU_TON_MASK) == PDU_TON_ALPHANUMERIC;
        if (name)
            address_name(hex, total, p + 3, digits, rec->tpa);
        else
            swap_semi_octets(hex, total, p + 3, oa_octets, rec->tpa, SMS_NUMBER_SIZE);
        p += 3 + oa_octets; /* TP-PID */
        if (p < total)
            rec->pid = octet_at(hex, p);
        if (p + 1 < total)
            rec->dcs = octet_at(hex, p + 1);
        swap_semi_octets(hex, total, p + 2, PDU_SCTS_OCTETS, rec->scts, SMS_NUMBER_SIZE);
        p += 2 + PDU_SCTS_OCTETS; /* TP-UDL */
        if (p < total)
            udl = deliver_user_data(hex, total, p + 1, octet_at(hex, p), rec);
    }
    /* Also cuts the character that 7-bit unpacking makes of a last octet's fill bits. */
    rec->ud[udl] = 0;
    rec->ud[udl + 1] = 0;
    return udl;
}
