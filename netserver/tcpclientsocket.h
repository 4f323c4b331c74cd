#ifndef TCPCLIENTSOCKET_H
#define TCPCLIENTSOCKET_H

#include <QTcpSocket>

class TcpClientSocket : public QTcpSocket
{
    Q_OBJECT
public:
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
