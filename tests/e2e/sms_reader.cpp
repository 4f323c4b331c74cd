/*
 * Reads back what a simulated module received. readLastMessage finds the last AT+CMGS line and
 * picks the mode and character set from the AT+CMGF and AT+CSCS lines before it. It then hands the
 * following body to the Text-mode reader or to readSubmitUnit, which walks an SMS-SUBMIT unit
 * octet by octet. Hex text becomes octets through hexOctets, and user data becomes text through
 * septetText for 7-bit data or pairsText for UCS2. Any failure returns the message filled so far
 * with error set, and packSeptetsHex packs septets as readSubmitUnit unpacks them.
 */
#include "sms_reader.h"

#include <cstdint>
#include <cstdlib>

namespace {

const int kEscape = 0x1B;

/* The GSM 03.38 default alphabet in septet order, sixteen a row; the escape's place holds a
   blank. */
QString basicAlphabet()
{
    return QString::fromUtf8("@£$¥èéùìòÇ\nØø\rÅå"
                             "Δ_ΦΓΛΩΠΨΣΘΞ ÆæßÉ"
                             " !\"#¤%&'()*+,-./"
                             "0123456789:;<=>?"
                             "¡ABCDEFGHIJKLMNO"
                             "PQRSTUVWXYZÄÖÑÜ§"
                             "¿abcdefghijklmno"
                             "pqrstuvwxyzäöñüà");
}

/* The extension table's character for the code behind an escape, or a null character. */
QChar extension(int code)
{
    switch (code) {
    case 0x0A:
        return QChar(0x0C);
    case 0x14:
        return QLatin1Char('^');
    case 0x28:
        return QLatin1Char('{');
    case 0x29:
        return QLatin1Char('}');
    case 0x2F:
        return QLatin1Char('\\');
    case 0x3C:
        return QLatin1Char('[');
    case 0x3D:
        return QLatin1Char('~');
    case 0x3E:
        return QLatin1Char(']');
    case 0x40:
        return QLatin1Char('|');
    case 0x65:
        return QChar(0x20AC);
    default:
        return QChar();
    }
}

/* Septets to text; false for a value that is no septet. An escape before a code the
   extension table lacks gives that code's basic character. */
bool septetText(const QByteArray &septets, QString &text)
{
    const QString alphabet = basicAlphabet();
    // The table must hold one UTF-16 unit per septet, since septetText indexes it directly by
    // septet value.
    if (alphabet.size() != 128)
        return false;
    for (int i = 0; i < septets.size(); ++i) {
        const int s = uint8_t(septets[i]);
        if (s > 0x7F)
            return false;
        if (s != kEscape) {
            text += alphabet[s];
            continue;
        }
        // An escape as the last septet has no code to look up.
        if (i + 1 == septets.size())
            return false;
        const int code = uint8_t(septets[++i]);
        if (code > 0x7F)
            return false;
        const QChar c = extension(code);
        // A code missing from the extension table falls back to its basic character: an escape
        // followed by 0x41 gives 'A'.
        text += c.isNull() ? alphabet[code] : c;
    }
    return true;
}

bool hexOctets(const std::string &hex, QByteArray &out)
{
    if (hex.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char *end = nullptr;
        const long v = std::strtol(pair.c_str(), &end, 16);
        // strtol would skip a leading blank and accept a sign, so " F" or "-1" would pass the end
        // check alone; these checks leave exactly two hex digits.
        if (end != pair.c_str() + 2 || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ')
            return false;
        out.append(char(v));
    }
    return true;
}

/* Big-endian pairs to text. */
bool pairsText(const QByteArray &bytes, QString &text)
{
    if (bytes.size() % 2 != 0)
        return false;
    for (int i = 0; i < bytes.size(); i += 2)
        text += QChar(char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])));
    return true;
}

/* count semi-octet digits from octets, low nibble first; "F" may only fill the last. */
bool semiOctets(const QByteArray &octets, int count, QString &digits)
{
    for (int i = 0; i < count; ++i) {
        const int o = uint8_t(octets[i / 2]);
        const int d = i % 2 == 0 ? o & 0x0F : o >> 4;
        if (d > 9)
            return false;
        digits += QChar('0' + d);
    }
    // With an odd count, the unused high nibble of the last octet must be 0xF: 13 digits fill 7
    // octets, and octet 6 must read 0xF_.
    return count % 2 == 0 || (uint8_t(octets[count / 2]) >> 4) == 0x0F;
}

// m is taken by value, so the fields read before the failure stay in the result.
ReadMessage failed(ReadMessage m, const char *why)
{
    m.error = QString::fromLatin1(why);
    return m;
}

ReadMessage readTextMode(const std::string &line, const std::string &body, bool ucs2)
{
    ReadMessage m;
    const size_t open = line.find('"');
    const size_t close = line.rfind('"');
    // A single quote makes close equal open and is rejected, as is a line with no quote.
    if (open == std::string::npos || close <= open)
        return failed(m, "no quoted number on the AT+CMGS line");
    const std::string number = line.substr(open + 1, close - open - 1);
    if (!ucs2) {
        m.number = QString::fromLatin1(number.c_str());
        m.data = QByteArray::fromStdString(body);
        if (!septetText(m.data, m.text))
            return failed(m, "a body byte is no character of the GSM alphabet");
        return m;
    }
    QByteArray numberBytes;
    if (!hexOctets(number, numberBytes) || !pairsText(numberBytes, m.number))
        return failed(m, "the number is no UCS2 hex text");
    if (!hexOctets(body, m.data) || !pairsText(m.data, m.text))
        return failed(m, "the body is no UCS2 hex text");
    return m;
}

} // namespace

ReadMessage readSubmitUnit(const std::string &hex)
{
    ReadMessage m;
    QByteArray o;
    if (!hexOctets(hex, o) || o.isEmpty())
        return failed(m, "no hex text");
    // o[0] is the service-centre part's length, so p starts just behind it; with o[0] = 0, p is 1.
    int p = 1 + uint8_t(o[0]);
    m.tpduOctets = int(o.size()) - p;
    // take moves p only when n octets remain, so after a success o[p - n] is the first of those
    // octets.
    auto take = [&](int n) {
        const bool ok = p + n <= o.size();
        p += ok ? n : 0;
        return ok;
    };
    if (!take(2))
        return failed(m, "no first octet and reference");
    const int fo = uint8_t(o[p - 2]);
    // The low two bits, TP-MTI, must be 01; 0x40 is the TP-UDHI bit.
    if ((fo & 0x03) != 0x01)
        return failed(m, "not an SMS-SUBMIT");
    if ((fo & 0x40) != 0)
        return failed(m, "a user-data header");
    if (!take(2))
        return failed(m, "no destination");
    // The address length counts digits, not octets; the second octet taken, its type, is skipped.
    // 13 digits take 7 octets.
    const int digits = uint8_t(o[p - 2]);
    if (!take((digits + 1) / 2) || !semiOctets(o.mid(p - (digits + 1) / 2), digits, m.number))
        return failed(m, "the destination is no number");
    if (!take(2))
        return failed(m, "no TP-PID and TP-DCS");
    m.dcs = uint8_t(o[p - 1]);
    const int vpf = (fo >> 3) & 0x03;
    // TP-VPF 0 means no period, 2 means one relative octet, and 1 or 3 mean seven octets.
    if (!take(vpf == 0 ? 0 : vpf == 2 ? 1 : 7) || !take(1))
        return failed(m, "no validity period and TP-UDL");
    m.udl = uint8_t(o[p - 1]);

    /* the alphabet of the general data coding group, or of the data coding/class group */
    int alphabet = -1;
    // Group 00xx carries the alphabet in bits 2-3, and 3 is rejected below; group 1111 carries
    // 7-bit or 8-bit in bit 2; any other group stays -1.
    if ((m.dcs & 0xC0) == 0)
        alphabet = (m.dcs >> 2) & 0x03;
    else if ((m.dcs & 0xF0) == 0xF0)
        alphabet = (m.dcs >> 2) & 0x01;
    // UDL counts septets for 7-bit data, so octets round 7·UDL bits up: UDL 10 gives 77 / 8 = 9.
    const int octets = alphabet == 0 ? (7 * m.udl + 7) / 8 : m.udl;
    if (alphabet < 0 || alphabet > 2)
        return failed(m, "an unknown alphabet");
    if (!take(octets))
        return failed(m, "the user data is shorter than TP-UDL");
    // The unit must end exactly where the user data ends.
    if (p != o.size())
        return failed(m, "octets behind the user data");
    const QByteArray ud = o.mid(p - octets);
    if (alphabet == 1) {
        m.data = ud;
    } else if (alphabet == 2) {
        m.data = ud;
        if (!pairsText(ud, m.text))
            return failed(m, "an odd UCS2 length");
    } else {
        for (int i = 0; i < m.udl; ++i) {
            const int bit = 7 * i;
            // Septet i starts at bit 7i. When that bit is past position 1 of its octet, the upper
            // bits spill into the next octet: for i = 1, bit 7 comes from ud[0] and six bits from
            // ud[1] << 1.
            int v = uint8_t(ud[bit / 8]) >> (bit % 8);
            if (bit % 8 > 1)
                v |= uint8_t(ud[bit / 8 + 1]) << (8 - bit % 8);
            m.data.append(char(v & 0x7F));
        }
        if (!septetText(m.data, m.text))
            return failed(m, "a lone escape");
    }
    return m;
}

ReadMessage readLastMessage(const std::vector<std::string> &units)
{
    ReadMessage m;
    // If no AT+CMGS line is found, cmgs stays at size; the check below also fails when that line
    // has no body after it.
    size_t cmgs = units.size();
    for (size_t i = 0; i < units.size(); ++i)
        if (units[i].rfind("AT+CMGS=", 0) == 0)
            cmgs = i;
    if (cmgs + 1 >= units.size())
        return failed(m, "no message");
    std::string mode, charset;
    // Only lines before the last AT+CMGS count, and a later setting overrides an earlier one.
    for (size_t i = 0; i < cmgs; ++i) {
        if (units[i].rfind("AT+CMGF=", 0) == 0)
            mode = units[i].substr(8);
        if (units[i].rfind("AT+CSCS=", 0) == 0)
            charset = units[i].substr(8);
    }
    const std::string &line = units[cmgs];
    const std::string &body = units[cmgs + 1];
    if (mode == "1") {
        if (charset != "\"GSM\"" && charset != "\"UCS2\"")
            return failed(m, "no character set");
        return readTextMode(line, body, charset == "\"UCS2\"");
    }
    if (mode != "0")
        return failed(m, "no message format");
    m = readSubmitUnit(body);
    // The PDU-mode count must equal the octets behind the service-centre part, so a 21-octet TPDU
    // needs "AT+CMGS=21".
    if (m.error.isEmpty() && line != "AT+CMGS=" + std::to_string(m.tpduOctets))
        return failed(m, "the AT+CMGS count is not the unit's");
    return m;
}

std::string packSeptetsHex(const QByteArray &septets)
{
    // Octets start at zero so each septet can be ORed in. The spill writes the septet's high bits
    // into the next octet before any later septet ORs into it; 8 septets fill 7 octets exactly.
    QByteArray octets((7 * septets.size() + 7) / 8, '\0');
    for (int i = 0; i < septets.size(); ++i) {
        const int bit = 7 * i;
        const int v = uint8_t(septets[i]) & 0x7F;
        octets[bit / 8] = char(uint8_t(octets[bit / 8]) | (v << (bit % 8)));
        if (bit % 8 > 1)
            octets[bit / 8 + 1] = char(v >> (8 - bit % 8));
    }
    return octets.toHex().toUpper().toStdString();
}
