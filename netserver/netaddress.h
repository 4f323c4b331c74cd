#ifndef NETADDRESS_H
#define NETADDRESS_H

#include <QHostAddress>
#include <QList>
#include <QStringList>

/* The dotted texts of the IPv4 addresses among `all`, the local host excluded;
 * "127.0.0.1" alone when there is none. */
QStringList ipv4AddressTexts(const QList<QHostAddress> &all);

/* A port typed by the user: the base-10 number from 1 to 65535, or 0 for any other text.
 * Port 0 would let the system choose one that nobody is told of. */
quint16 portFromText(const QString &text);

#endif
