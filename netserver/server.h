#ifndef SERVER_H
#define SERVER_H

#include <QList>
#include <QTcpServer>

class TcpClientSocket;

class Server : public QTcpServer
{
    Q_OBJECT
public:
    explicit Server(QObject *parent = 0);
    ~Server() override;

    TcpClientSocket *lastClient;
    QList<TcpClientSocket *> clients;

signals:
    void updateServer(char *, int);

public slots:
    void updateClients(char *, int);
    void slotDisconnected(int);

protected:
    void incomingConnection(qintptr handle) override;
};

#endif
