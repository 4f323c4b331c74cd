#ifndef NETTRANS_H
#define NETTRANS_H

#include <QHostAddress>
#include <QTimer>
#include <QWidget>

#include "receivedtext.h"

namespace Ui {
class nettrans;
}

class Server;
class QUdpSocket;

/* The network test server panel: listens by TCP or UDP on a local address and port,
 * passes every received block on through receivedData and sends what sendData is
 * given to the last peer still reachable, or says in a box that nothing was sent. The mode
 * box is read each time; the mode is not stored. */
class nettrans : public QWidget
{
    Q_OBJECT
public:
    /* The hidden text box keeps only this many of the latest received blocks. */
    enum { NET_TEXT_PARAGRAPHS_MAX = 256 };
    /* How long the hidden text box may lag behind what was received. */
    enum { NET_TEXT_REFRESH_MS = 250 };
    /* The longest datagram UDP carries. */
    enum { UDP_DATAGRAM_MAX = 65535 };
    /* What the system is asked to hold of datagrams not yet read (it may grant less). */
    enum { UDP_RECEIVE_BUFFER = 1 << 20 };

    explicit nettrans(QWidget *parent = 0);
    ~nettrans() override;

protected:
    void changeEvent(QEvent *e) override;

signals:
    void receivedData(unsigned char *datastring, int datalen);

private slots:
    void on_pushButton_3_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void updateServer(char *, int);
    void readPendingDatagrams();

public slots:
    void sendData(char *datastring, int datalen);

private:
    bool tcpSelected() const;
    QString failureTitle() const;
    void tellStartFailure(const QString &why);
    void tellNotSent(const QString &why);
    void startTcp(const QHostAddress &address, quint16 port);
    void startUdp(const QHostAddress &address, quint16 port);
    void keepText(const char *data, int len);
    void showText();

    Ui::nettrans *ui;
    Server *tcpServer;
    QUdpSocket *udpSocket;
    QHostAddress peerAddress;
    quint16 peerPort;
    /* What the hidden text box is brought up to date from, now and then. */
    ReceivedText received;
    QTimer textTimer;
};

#endif
