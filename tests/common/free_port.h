/* A port that nothing on this machine holds now, by TCP or by UDP, on any of its addresses:
   the network test server refuses port 0, so a test cannot leave the choice to the system.
   Something else may take it before the test binds it; the system hands out such ports in
   turn, so that is rare. */
#ifndef TEST_FREE_PORT_H
#define TEST_FREE_PORT_H

#include <QTcpServer>
#include <QUdpSocket>

inline quint16 freePort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::AnyIPv4, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::AnyIPv4, tcp.serverPort(), QAbstractSocket::DontShareAddress))
            return tcp.serverPort();
    }
    return 0;
}

#endif
