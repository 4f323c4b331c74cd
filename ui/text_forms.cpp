#include "text_forms.h"

#include "sms_pdu.h"

namespace textforms {

QByteArray eightBit(const QString &text)
{
    /* toLatin1 turns each code unit above U+00FF into "?" */
    return text.toLatin1();
}

QString fromEightBit(const void *data, int len)
{
    if (data == nullptr || len <= 0)
        return QString();
    return QString::fromLatin1(static_cast<const char *>(data), len);
}

namespace {

const uint8_t GSM7_ESCAPE = 0x1B;
const int GSM7_CODES = 128;

/* The basic table by septet; the escape's own place holds no character. */
const char16_t gsm7Basic[GSM7_CODES] = {
    u'@',      u'\u00A3', u'$',      u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',     u'\u00D8', u'\u00F8', u'\r',     u'\u00C5', u'\u00E5',
    u'\u0394', u'_',      u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', 0,         u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',      u'!',      u'"',      u'#',      u'\u00A4', u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'\u00A1', u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

/* The extension table: the code behind the escape, and its character. */
const struct
{
    uint8_t code;
    char16_t c;
} gsm7Extension[] = {
    {0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'\u20AC'},
};

const uint8_t GSM7_UNKNOWN = 0x3F; /* "?" */
const int GSM_TEXT_CTRL_Z = 0x1A;

/* The septet of c in the basic table, or -1. */
int gsm7BasicCode(char16_t c)
{
    for (int s = 0; s < GSM7_CODES; ++s)
        if (gsm7Basic[s] == c && s != GSM7_ESCAPE)
            return s;
    return -1;
}

/* The code behind the escape for c, or -1. */
int gsm7ExtensionCode(char16_t c)
{
    for (const auto &e : gsm7Extension)
        if (e.c == c)
            return e.code;
    return -1;
}

} // namespace

namespace {

/* One code a character of the basic table; one of the extension table as the escape and its
   code, or, without the extension, as "?" like any other character. A character the basic
   table has at a code that must not stand in the text goes as "?" too. */
QByteArray gsm7Codes(const QString &text, bool extension, int barred)
{
    QByteArray codes;
    codes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; /* one character outside the tables, however many code units */
            codes.append(char(GSM7_UNKNOWN));
            continue;
        }
        const int basic = gsm7BasicCode(c);
        const int escaped = basic < 0 && extension ? gsm7ExtensionCode(c) : -1;
        if (basic >= 0 && basic != barred) {
            codes.append(char(basic));
        } else if (escaped >= 0) {
            codes.append(char(GSM7_ESCAPE));
            codes.append(char(escaped));
        } else {
            codes.append(char(GSM7_UNKNOWN));
        }
    }
    return codes;
}

} // namespace

QByteArray gsm7Septets(const QString &text)
{
    return gsm7Codes(text, true, -1);
}

/* The escape would end the module's text entry, and so would Ctrl-Z, the code of "Ξ". */
QByteArray gsmTextCodes(const QString &text)
{
    return gsm7Codes(text, false, GSM_TEXT_CTRL_Z);
}

QString fromGsm7Septets(const void *data, int len)
{
    QString text;
    if (data == nullptr || len <= 0)
        return text;
    const auto *in = static_cast<const uint8_t *>(data);
    text.reserve(len);
    for (int i = 0; i < len; ++i) {
        uint8_t s = in[i];
        if (s >= GSM7_CODES) {
            text.append(QChar(GSM7_UNKNOWN));
            continue;
        }
        if (s != GSM7_ESCAPE) {
            text.append(QChar(gsm7Basic[s]));
            continue;
        }
        if (i + 1 >= len || in[i + 1] >= GSM7_CODES) {
            text.append(QLatin1Char(' '));
            continue;
        }
        s = in[++i];
        if (s == GSM7_ESCAPE) {
            text.append(QLatin1Char(' ')); /* reserved for a further table */
            continue;
        }
        char16_t c = gsm7Basic[s];
        for (const auto &e : gsm7Extension)
            if (e.code == s)
                c = e.c;
        text.append(QChar(c));
    }
    return text;
}

QByteArray ucs2Pairs(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(2 * text.size());
    for (const QChar c : text) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return bytes;
}

QString fromUcs2Pairs(const void *data, int len)
{
    QString text;
    if (data == nullptr || len <= 1)
        return text;
    const auto *in = static_cast<const unsigned char *>(data);
    text.reserve(len / 2);
    for (int i = 0; i + 1 < len; i += 2)
        text.append(QChar(char16_t((in[i] << 8) | in[i + 1])));
    return text;
}

QString shownHex(const void *data, int len)
{
    if (data == nullptr || len <= 0)
        return QString();
    QByteArray hex(2 * len + 1, '\0'); /* bytes_to_hex writes a zero byte behind the digits */
    bytes_to_hex(data, hex.data(), len);
    return QString::fromLatin1(hex.constData(), 2 * len);
}

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

bool isHexText(const QString &text)
{
    const int n = int(text.size());
    if (n > HEX_TEXT_CHARS_MAX || n % 3 == 1)
        return false;
    const QByteArray upper = eightBit(text.toUpper());
    if (upper.size() != n)
        return false; /* a character whose capital is more than one */
    for (int k = 0; 3 * k + 1 < n; ++k) {
        if (!isHexDigit(upper[3 * k]) || !isHexDigit(upper[3 * k + 1]))
            return false;
        if (3 * k + 2 < n && upper[3 * k + 2] != ' ')
            return false;
    }
    return true;
}

QByteArray hexTextBytes(const QString &text)
{
    QByteArray digits = eightBit(text.toUpper());
    digits.replace(' ', QByteArray());
    QByteArray bytes(int(digits.size() / 2), '\0');
    if (!bytes.isEmpty())
        hex_to_bytes(digits.constData(), bytes.data(), int(bytes.size()));
    return bytes;
}

} // namespace textforms
