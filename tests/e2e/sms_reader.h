/* What a module makes of the short messages it was handed: the tests' own reader of SMS-SUBMIT
   units (GSM 03.40, 7-bit text in the GSM 03.38 default alphabet and its extension table) and
   of Text-mode messages, written apart from the program's codec so that the two check each
   other. */
#ifndef TEST_SMS_READER_H
#define TEST_SMS_READER_H

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

struct ReadMessage
{
    QString error; /* empty when the message was read */
    QString number;
    QString text;    /* 7-bit and UCS2 data, and Text-mode messages */
    QByteArray data; /* the user-data octets (septets one a byte for 7-bit data) */
    int dcs = -1;    /* TP-DCS of a unit; -1 in Text mode */
    int udl = -1;
    int tpduOctets = -1; /* the octets behind the service-centre part */
};

/* An SMS-SUBMIT unit as hexadecimal text (service-centre length octet first). */
ReadMessage readSubmitUnit(const std::string &hex);

/* The last message among the units a module received, read in the mode of the last
   "AT+CMGF=" and, in Text mode, the character set of the last "AT+CSCS=" before it. */
ReadMessage readLastMessage(const std::vector<std::string> &units);

/* Septets, one a byte, packed as GSM 03.38 packs them; for building delivered units. */
std::string packSeptetsHex(const QByteArray &septets);

#endif
