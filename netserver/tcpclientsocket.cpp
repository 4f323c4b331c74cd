#include "tcpclientsocket.h"

#include "readturns.h"

TcpClientSocket::TcpClientSocket() : QTcpSocket(0), busy(false), ended(false)
{
    setReadBufferSize(TCP_READ_BLOCKS * TCP_BLOCK_MAX);
    connect(this, SIGNAL(readyRead()), this, SLOT(dataReceived()));
    connect(this, SIGNAL(disconnected()), this, SLOT(slotDisconnected()));
}

TcpClientSocket::~TcpClientSocket() {}

void TcpClientSocket::dataReceived()
{
    /* While busy, what arrived is read by the drain under way or waiting for its turn, in
     * order; a receiver that runs the event loop inside an emission brings us here too. */
    if (!busy)
        drain();
}

void TcpClientSocket::drain()
{
    ReadTurns &turns = ReadTurns::current();
    /* The block is only valid during the emission; every receiver runs inside it. */
    char buffer[TCP_BLOCK_MAX + 1];
    busy = true;
    while (bytesAvailable() > 0) {
        if (!turns.hasTime()) {
            turns.waitTurn(this, [this] { drain(); });
            return;
        }
        qint64 count = read(buffer, qMin<qint64>(bytesAvailable(), TCP_BLOCK_MAX));
        if (count <= 0)
            break;
        buffer[count] = 0;
        emit updateClients(buffer, int(count));
    }
    busy = false;
    if (ended)
        reportEnd();
}

void TcpClientSocket::slotDisconnected()
{
    /* What the socket still holds is passed on first; an ended socket keeps its buffer. */
    ended = true;
    if (!busy)
        drain();
}

void TcpClientSocket::reportEnd()
{
    ended = false;
    emit disconnected(int(socketDescriptor()));
    /* Nothing reconnects an ended socket; without this every connection would stay
     * in memory for the rest of the run, also after its server has gone. */
    deleteLater();
}
