#ifndef NETTRANS_H
#define NETTRANS_H

#include <QHostAddress>
#include <QWidget>

namespace Ui {
class nettrans;
}

class Server;
class QUdpSocket;

class nettrans : public QWidget
{
    Q_OBJECT
public:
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
    Ui::nettrans *ui;
    Server *tcpServer;
    QUdpSocket *udpSocket;
    QHostAddress peerAddress;
    quint16 peerPort;
};

#endif
