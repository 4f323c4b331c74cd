#ifndef TCPCLIENTSOCKET_H
#define TCPCLIENTSOCKET_H

#include <QTcpSocket>

/* One accepted connection: passes on what arrives in blocks of at most
 * TCP_BLOCK_MAX bytes, each followed by a zero byte, in slices shared with the other
 * sockets of the thread (ReadTurns). The socket reports the end of its connection once it
 * has passed on all it holds, then destroys itself (deferred). */
class TcpClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
    enum { TCP_BLOCK_MAX = 1023 };
    /* What the socket holds unread, in blocks, before it stops taking more from the system,
     * so that a peer faster than the receivers waits instead of filling memory. */
    enum { TCP_READ_BLOCKS = 256 };

    TcpClientSocket();
    ~TcpClientSocket() override;

signals:
    void updateClients(char *, int);
    void disconnected(int);

protected slots:
    void dataReceived();
    void slotDisconnected();

private:
    void drain();
    void reportEnd();

    /* Passing blocks on, or waiting for a turn to go on: new data is read then. */
    bool busy;
    /* The connection has ended; reported once nothing is left to pass on. */
    bool ended;
};

#endif
