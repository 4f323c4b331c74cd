#ifndef NETADDRESS_H
#define NETADDRESS_H

#include <QHostAddress>
#include <QList>
#include <QStringList>

/* The dotted texts of the IPv4 addresses among `all`, the local host excluded;
 * "127.0.0.1" alone when there is none. */
QStringList ipv4AddressTexts(const QList<QHostAddress> &all);

/* A port typed by the user: the low 16 bits of the base-10 number, 0 (the system
 * chooses) for a text that is not a number within the 32-bit signed range. */
quint16 portFromText(const QString &text);

#endif
