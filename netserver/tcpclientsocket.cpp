#include "tcpclientsocket.h"

TcpClientSocket::TcpClientSocket() : QTcpSocket(0)
{
    connect(this, SIGNAL(readyRead()), this, SLOT(dataReceived()));
    connect(this, SIGNAL(disconnected()), this, SLOT(slotDisconnected()));
}

TcpClientSocket::~TcpClientSocket() {}

void TcpClientSocket::dataReceived()
{
    /* The block is only valid during the emission; every receiver runs inside it. */
    char buffer[TCP_BLOCK_MAX + 1];
    while (bytesAvailable() > 0) {
        qint64 count = read(buffer, qMin<qint64>(bytesAvailable(), TCP_BLOCK_MAX));
        if (count <= 0)
            return;
        buffer[count] = 0;
        emit updateClients(buffer, int(count));
    }
}

void TcpClientSocket::slotDisconnected()
{
    emit disconnected(int(socketDescriptor()));
    /* Nothing reconnects an ended socket; without this every connection would stay
     * in memory for the rest of the run, also after its server has gone. */
    deleteLater();
}
