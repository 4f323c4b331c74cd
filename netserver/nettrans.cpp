#include "nettrans.h"

#include "server.h"
#include "ui_nettrans.h"

#include <QUdpSocket>

nettrans::nettrans(QWidget *parent)
    : QWidget(parent), ui(new Ui::nettrans), tcpServer(0), udpSocket(0), peerPort(0)
{
    ui->setupUi(this);
    ui->pushButton_3->hide();
    ui->plainTextEdit->hide();
}

nettrans::~nettrans()
{
    delete ui;
}

void nettrans::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void nettrans::on_pushButton_3_clicked() {}

void nettrans::on_pushButton_2_clicked() {}

void nettrans::on_pushButton_clicked() {}

void nettrans::updateServer(char *data, int len)
{
    emit receivedData(reinterpret_cast<unsigned char *>(data), len);
}

void nettrans::readPendingDatagrams() {}

void nettrans::sendData(char *datastring, int datalen)
{
    Q_UNUSED(datastring);
    Q_UNUSED(datalen);
}
