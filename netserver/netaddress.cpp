/*
 * Builds the IPv4 address choices the server panel offers for listening and checks the port typed
 * there; a result of 0 from portFromText makes the panel refuse to start.
 */
#include "netaddress.h"

QStringList ipv4AddressTexts(const QList<QHostAddress> &all)
{
    QStringList texts;
    for (const QHostAddress &address : all) {
        /* toIPv4Address() also accepts IPv4-mapped IPv6 addresses; the box lists IPv4 only. */
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toIPv4Address() == 0 ||
            address == QHostAddress(QHostAddress::LocalHost))
            continue;
        texts << address.toString();
    }
    // Falling back to the loopback keeps the list from ever being empty.
    if (texts.isEmpty())
        texts << QHostAddress(QHostAddress::LocalHost).toString();
    return texts;
}

quint16 portFromText(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    // For example, "80x" fails to parse and "70000" is out of range, so both give 0.
    return ok && port >= 1 && port <= 65535 ? quint16(port) : 0;
}
