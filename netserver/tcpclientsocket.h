#ifndef TCPCLIENTSOCKET_H
#define TCPCLIENTSOCKET_H

#include <QTcpSocket>

/* One accepted connection: passes on what arrives in blocks of at most
 * TCP_BLOCK_MAX bytes, each followed by a zero byte. The socket destroys itself
 * (deferred) once it has reported the end of its connection. */
class TcpClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
    enum { TCP_BLOCK_MAX = 1023 };

    TcpClientSocket();
    ~TcpClientSocket() override;

signals:
    void updateClients(char *, int);
    void disconnected(int);

protected slots:
    void dataReceived();
    void slotDisconnected();
};

#endif
