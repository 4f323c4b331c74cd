#include "nettrans.h"

#include "netaddress.h"
#include "readturns.h"
#include "server.h"
#include "ui_nettrans.h"

#include <QDebug>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

nettrans::nettrans(QWidget *parent)
    : QWidget(parent), ui(new Ui::nettrans), tcpServer(0), udpSocket(0), peerPort(0),
      received(NET_TEXT_PARAGRAPHS_MAX)
{
    ui->setupUi(this);
    ui->pushButton_3->hide();
    ui->plainTextEdit->hide();
    /* Nothing shows or clears the box, so it keeps only the latest blocks, one paragraph each. */
    ui->plainTextEdit->setMaximumBlockCount(NET_TEXT_PARAGRAPHS_MAX);
    textTimer.setSingleShot(true);
    textTimer.setInterval(NET_TEXT_REFRESH_MS);
    connect(&textTimer, &QTimer::timeout, this, &nettrans::showText);
    ui->comboBox_IP->addItems(ipv4AddressTexts(QNetworkInterface::allAddresses()));
}

nettrans::~nettrans()
{
    delete ui;
}

void nettrans::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        /* The form's retranslation renames the mode items but keeps the choice; a
         * language change returns the panel to TCP, as it does the port to "3000". */
        ui->comboBox_TCP->setCurrentIndex(0);
    }
}

bool nettrans::tcpSelected() const
{
    return ui->comboBox_TCP->currentIndex() == 0;
}

QString nettrans::failureTitle() const
{
    return tcpSelected() ? tr("TCP socket Server") : tr("UDP socket Server");
}

void nettrans::tellStartFailure(const QString &why)
{
    QMessageBox::critical(this, failureTitle(), tr("Unable to start the server: %1.").arg(why));
}

void nettrans::tellNotSent(const QString &why)
{
    QMessageBox::warning(this, failureTitle(), why);
}

void nettrans::on_pushButton_clicked()
{
    QHostAddress address(ui->comboBox_IP->currentText());
    quint16 port = portFromText(ui->lineEdit_Port->text());
    if (port == 0) {
        tellStartFailure(tr("the port must be a number from 1 to 65535"));
        return;
    }
    if (tcpSelected())
        startTcp(address, port);
    else
        startUdp(address, port);
}

void nettrans::startUdp(const QHostAddress &address, quint16 port)
{
    delete udpSocket; /* only reachable by a second start without a stop */
    udpSocket = new QUdpSocket(this);
    if (!udpSocket->bind(address, port)) {
        /* An unbound socket would hear nothing; the next start makes a new one. */
        const QString why = udpSocket->errorString();
        delete udpSocket;
        udpSocket = 0;
        tellStartFailure(why);
        return;
    }
    /* Room for the datagrams that come while the window thread is busy elsewhere. */
    udpSocket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, UDP_RECEIVE_BUFFER);
    connect(udpSocket, SIGNAL(readyRead()), this, SLOT(readPendingDatagrams()));
    ui->pushButton->setEnabled(false);
}

void nettrans::startTcp(const QHostAddress &address, quint16 port)
{
    delete tcpServer; /* a server whose listen failed, or a second start without a stop */
    tcpServer = new Server(this);
    QPointer<Server> server = tcpServer;
    if (!tcpServer->listen(address, port)) {
        /* The panel stays, so that another port or address can be tried. */
        tellStartFailure(tcpServer->errorString());
        return;
    }
    QMessageBox::information(this, tr("TCP scoket Server"),
                             tr("The server is running on\n\nIP: %1\nport: %2\n\n")
                                 .arg(tcpServer->serverAddress().toString())
                                 .arg(tcpServer->serverPort()));
    /* The box ran an event loop; the server may have been stopped meanwhile. */
    if (!server || server != tcpServer)
        return;
    connect(tcpServer, SIGNAL(updateServer(char *, int)), this, SLOT(updateServer(char *, int)));
    ui->pushButton->setEnabled(false);
}

void nettrans::on_pushButton_2_clicked()
{
    /* With nothing of the selected kind to stop, the start button stays as it is. */
    if (tcpSelected()) {
        if (!tcpServer)
            return;
        tcpServer->close();
        delete tcpServer;
        tcpServer = 0;
    } else {
        if (!udpSocket)
            return;
        udpSocket->close();
        delete udpSocket;
        udpSocket = 0;
    }
    ui->pushButton->setEnabled(true);
}

void nettrans::sendData(char *datastring, int datalen)
{
    if (datalen < 0 || (!datastring && datalen > 0))
        return;
    const QString notRunning = tr("The server is not running: nothing was sent.");
    if (tcpSelected()) {
        if (!tcpServer || !tcpServer->isListening())
            tellNotSent(notRunning);
        else if (TcpClientSocket *client = tcpServer->replyClient())
            client->write(datastring, datalen);
        else
            tellNotSent(tr("No client is connected: nothing was sent."));
    } else {
        if (!udpSocket)
            tellNotSent(notRunning);
        else if (peerAddress.isNull()) /* known once a datagram has been read */
            tellNotSent(tr("No sender is known yet: nothing was sent."));
        else
            udpSocket->writeDatagram(datastring, datalen, peerAddress, peerPort);
    }
}

void nettrans::on_pushButton_3_clicked()
{
    showText();
    QByteArray bytes = ui->plainTextEdit->toPlainText().toLatin1();
    sendData(bytes.data(), int(bytes.size()));
}

void nettrans::keepText(const char *data, int len)
{
    /* The block as it stands once the receivers have returned. */
    received.add(data, len);
    if (!textTimer.isActive())
        textTimer.start();
}

void nettrans::showText()
{
    textTimer.stop();
    if (received.hasNew())
        received.showIn(ui->plainTextEdit);
}

void nettrans::updateServer(char *data, int len)
{
    emit receivedData(reinterpret_cast<unsigned char *>(data), len);
    keepText(data, len);
}

void nettrans::readPendingDatagrams()
{
    ReadTurns &turns = ReadTurns::current();
    /* A receiver may stop the socket while it is being read. */
    QPointer<QUdpSocket> socket = udpSocket;
    /* Any datagram fits, so it is read without asking its size first. */
    char buffer[UDP_DATAGRAM_MAX + 1];
    /* A debug line for each datagram, written together once the pass ends: written one by
     * one, they would cost more than reading the datagrams does. */
    QString lines;
    for (bool first = true; socket && socket->hasPendingDatagrams(); first = false) {
        /* With the slice spent, one datagram still: the socket signals again only once one
         * has been read, so the rest comes with the next signal, after the event loop ran. */
        if (!first && !turns.hasTime())
            break;
        QHostAddress sender;
        quint16 senderPort = 0;
        qint64 got = socket->readDatagram(buffer, UDP_DATAGRAM_MAX, &sender, &senderPort);
        if (got < 0)
            break;
        buffer[got] = 0;
        peerAddress = sender;
        peerPort = senderPort;
        if (!first)
            lines += QLatin1Char('\n');
        lines += QLatin1String("udp data is ") + QString::fromLatin1(buffer);
        emit receivedData(reinterpret_cast<unsigned char *>(buffer), int(got));
        keepText(buffer, int(got));
    }
    if (!lines.isEmpty())
        qDebug().noquote() << lines;
}
