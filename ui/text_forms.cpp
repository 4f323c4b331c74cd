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
