/* A TCP client on 127.0.0.1 paired with the server-side socket that accepted it. */
#ifndef TCPPEER_H
#define TCPPEER_H

#include <QPointer>
#include <QTcpSocket>
#include <QTest>

#include "server.h"

/* generous bound for what must come: a loaded machine may take many times the usual */
const int PEER_WAIT_MS = 60000;

struct TcpPeer
{
    QTcpSocket client;
    QPointer<TcpClientSocket> accepted;

    /* Connects and waits until the server has made this client its lastClient. */
    bool connectTo(Server &server)
    {
        TcpClientSocket *before = server.lastClient;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!QTest::qWaitFor([&] { return server.lastClient && server.lastClient != before; },
                             PEER_WAIT_MS))
            return false;
        accepted = server.lastClient;
        return client.waitForConnected(PEER_WAIT_MS);
    }

    /* Closes the client and waits until the ended server-side socket is destroyed. */
    bool end()
    {
        client.disconnectFromHost();
        return QTest::qWaitFor([&] { return accepted.isNull(); }, PEER_WAIT_MS);
    }
};

#endif
