#include "server.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

Server::Server(QObject *parent) : QTcpServer(parent), readShare(TcpClientSocket::TCP_READ_BLOCKS) {}

/* Clients still connected stay open and free themselves when their peer ends. */
Server::~Server() {}

void Server::incomingConnection(qintptr handle)
{
    TcpClientSocket *client = new TcpClientSocket;
    connect(client, SIGNAL(updateClients(char *, int)), this, SLOT(updateClients(char *, int)));
    /* Bound to the socket: asking for the sender at each end would walk all of the server's
     * connections, two for every client. */
    connect(client, static_cast<void (TcpClientSocket::*)(int)>(&TcpClientSocket::disconnected),
            this, [this, client] {
                clients.removeOne(client);
                shareReadBuffers();
            });
    if (!client->setSocketDescriptor(handle, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite)) {
        /* The socket did not take the connection over, so it is still ours to close. */
        delete client;
#ifdef Q_OS_WIN
        ::closesocket(SOCKET(handle));
#else
        ::close(int(handle));
#endif
        return;
    }
    lastClient = client;
    clients.append(client);
    client->setReadBufferSize(qint64(readShare) * TcpClientSocket::TCP_BLOCK_MAX);
    shareReadBuffers();
}

void Server::shareReadBuffers()
{
    const qsizetype n = qMax<qsizetype>(1, clients.size());
    const int most =
        int(qBound<qsizetype>(1, SERVER_READ_BLOCKS / n, TcpClientSocket::TCP_READ_BLOCKS));
    int share = 1;
    while (share * 2 <= most)
        share *= 2;
    /* Powers of two, so that the clients are gone through only a few times as they come. */
    if (share == readShare)
        return;
    readShare = share;
    for (TcpClientSocket *client : clients)
        client->setReadBufferSize(qint64(share) * TcpClientSocket::TCP_BLOCK_MAX);
}

TcpClientSocket *Server::replyClient() const
{
    /* An ended socket stays listed until it has passed on all it held. */
    for (auto it = clients.crbegin(); it != clients.crend(); ++it)
        if ((*it)->state() == QAbstractSocket::ConnectedState)
            return *it;
    return 0;
}

void Server::updateClients(char *data, int len)
{
    emit updateServer(data, len);
}

void Server::slotDisconnected(int descriptor)
{
    /* The server's own sockets are removed through the binding made when they are accepted;
     * this serves other connections and direct calls. An ended socket reports -1, so its
     * descriptor cannot tell it from another ended one; the sender can. A direct call without
     * a sender falls back to the descriptor. */
    int i = clients.indexOf(qobject_cast<TcpClientSocket *>(sender()));
    if (i < 0) {
        for (i = 0; i < clients.size(); ++i)
            if (clients.at(i)->socketDescriptor() == descriptor)
                break;
    }
    if (i < clients.size())
        clients.removeAt(i);
}
