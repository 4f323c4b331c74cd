/*
 * The byte forms of the window's texts, used by the SMS, GPRS and network tabs alike:
 *  - the 8-bit form: one byte a UTF-16 code unit, its Latin-1 code or "?" above U+00FF;
 *  - GSM 7-bit septets (GSM 03.38 default alphabet): one septet a character of the basic
 *    table, the escape 0x1B and the character's code for one of the extension table, "?" for
 *    any other character; one byte a septet, as the codec packs them;
 *  - GSM text codes, as the module takes a Text-mode text in the GSM set: one byte a
 *    character of the basic table, its code; "?" for any other character, one of the extension
 *    table too (its escape would end the module's text entry), and for "Ξ" (0x1A is Ctrl-Z);
 *  - big-endian pairs: two bytes a code unit, high byte first; read back, an odd last byte
 *    is ignored;
 *  - shown hex: two upper-case digits a byte, no separator;
 *  - typed hex: pairs of hex digits (either case) separated by single blanks, at most one
 *    blank after the last pair, at most HEX_TEXT_CHARS_MAX characters; the empty text is
 *    valid and gives no bytes.
 * The codec functions these call are stateless, so no core lock is needed here.
 */
#ifndef TEXT_FORMS_H
#define TEXT_FORMS_H

#include <QByteArray>
#include <QString>

namespace textforms {

enum {
    HEX_TEXT_CHARS_MAX = 1000, /* the longest accepted typed hex text has 999 characters */
};

QByteArray eightBit(const QString &text);
/* len bytes (none when data is null or len is not positive), each the character of its code. */
QString fromEightBit(const void *data, int len);

QByteArray gsm7Septets(const QString &text);
/* len septets. An escape followed by a code the extension table lacks shows that code's basic
   character; an escape with nothing behind it, and two escapes, show a blank. A byte above
   0x7F is no septet and shows as "?". */
QString fromGsm7Septets(const void *data, int len);

QByteArray gsmTextCodes(const QString &text);

QByteArray ucs2Pairs(const QString &text);
/* len / 2 characters from the pairs of data. */
QString fromUcs2Pairs(const void *data, int len);

/* 2 x len upper-case hex digits. */
QString shownHex(const void *data, int len);

/* True for a valid typed hex text (either case). */
bool isHexText(const QString &text);
/* The bytes of a text that isHexText accepts. */
QByteArray hexTextBytes(const QString &text);

} // namespace textforms

#endif
