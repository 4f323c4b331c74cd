#include "server.h"

#include "tcpclientsocket.h"

Server::Server(QObject *parent) : QTcpServer(parent), lastClient(0) {}

Server::~Server() {}

void Server::incomingConnection(qintptr handle)
{
    Q_UNUSED(handle);
}

void Server::updateClients(char *data, int len)
{
    emit updateServer(data, len);
}

void Server::slotDisconnected(int descriptor)
{
    Q_UNUSED(descriptor);
}
