#ifndef SERVER_H
#define SERVER_H

#include <QList>
#include <QPointer>
#include <QTcpServer>

#include "tcpclientsocket.h"

/* The TCP listener: every block of every client leaves through updateServer;
 * replies go to replyClient(), the most recently accepted client still connected. */
class Server : public QTcpServer
{
    Q_OBJECT
public:
    /* What all clients together may hold read but not yet passed on, in blocks: each has an
     * equal share, a power of two between one block and TCP_READ_BLOCKS. Memory touched
     * for the first time is slow to fill, so a thousand full buffers would stall the thread. */
    enum { SERVER_READ_BLOCKS = 8192 };

    explicit Server(QObject *parent = 0);
    ~Server() override;

    /* The most recently accepted client; null before the first and once that client's
     * ended socket is destroyed. */
    QPointer<TcpClientSocket> lastClient;
    /* Clients whose connection still stands, in the order they were accepted. */
    QList<TcpClientSocket *> clients;

    /* The latest of the clients that is still connected, or null. */
    TcpClientSocket *replyClient() const;

signals:
    void updateServer(char *, int);

public slots:
    void updateClients(char *, int);
    void slotDisconnected(int);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void shareReadBuffers();

    int readShare; /* blocks each client may hold */
};

#endif
