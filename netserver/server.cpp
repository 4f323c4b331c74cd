#include "server.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <unistd.h>
#endif

Server::Server(QObject *parent) : QTcpServer(parent) {}

/* Clients still connected stay open and free themselves when their peer ends. */
Server::~Server() {}

void Server::incomingConnection(qintptr handle)
{
    TcpClientSocket *client = new TcpClientSocket;
    connect(client, SIGNAL(updateClients(char *, int)), this, SLOT(updateClients(char *, int)));
    connect(client, SIGNAL(disconnected(int)), this, SLOT(slotDisconnected(int)));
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
}

void Server::updateClients(char *data, int len)
{
    emit updateServer(data, len);
}

void Server::slotDisconnected(int descriptor)
{
    /* An ended socket reports -1, so its descriptor cannot tell it from another ended
     * one; the sender can. A direct call without a sender falls back to the descriptor. */
    int i = clients.indexOf(qobject_cast<TcpClientSocket *>(sender()));
    if (i < 0) {
        for (i = 0; i < clients.size(); ++i)
            if (clients.at(i)->socketDescriptor() == descriptor)
                break;
    }
    if (i < clients.size())
        clients.removeAt(i);
}
