// The GPRS, network and manual tabs: connect, close, both send boxes, received blocks, console.
#include "tele.h"

#include "core_gate.h"
#include "nettrans.h"
#include "text_forms.h"
#include "ui_tele.h"

namespace {

/* Longest text of a GPRS or network send box: 1024 bytes as pairs. */
const int NET_TEXT_CHARS_MAX = 512;

} // namespace

/* Host and port reach the core only here; one too long for its field refuses the connect,
   with nothing changed. */
void tele::on_pushButton_Connect_clicked()
{
    const QByteArray host = textforms::eightBit(ui->comboBox_IP->currentText());
    const QByteArray port = textforms::eightBit(ui->lineEdit_Port->text());
    const bool udp = ui->comboBox_Mod->currentIndex() != 0;
    withCore([&] {
        if (!gprs_set_server(host.constData(), port.constData()))
            return;
        gprs_udp = udp ? 1 : 0;
        gprs_connect_start();
    });
}

void tele::on_pushButton_Break_clicked()
{
    withCore([] { gprs_close_start(); });
}

bool tele::sendBoxBytes(const QString &text, QByteArray &bytes)
{
    if (ui->checkBox_GPRSHex->isChecked())
        return typedHexBytes(text, bytes);
    if (text.size() > NET_TEXT_CHARS_MAX)
        return false;
    bytes = textforms::ucs2Pairs(text);
    return true;
}

/* The core's payload store holds GPRS_TX_MAX bytes: a longer payload is refused there. */
void tele::on_pushButton_GPRS_Send_clicked()
{
    QByteArray bytes;
    if (!sendBoxBytes(ui->plainTextEdit_GPRS_Send->toPlainText(), bytes))
        return;
    withCore([&] { gprs_send_start(bytes.constData(), int(bytes.size())); });
}

void tele::on_pushButton_NetSend_clicked()
{
    QByteArray bytes;
    if (!sendBoxBytes(ui->plainTextEdit_NetSend->toPlainText(), bytes))
        return;
    netWidget->sendData(bytes.data(), int(bytes.size()));
}

/* Sent with no answer awaited: the next tick takes it for timed out and resets the core
   unless a response that ends any wait comes first. The core refuses it while a prompt waits
   for its body. The write hook shows the line in the monitor from inside the lock; that
   touches only the monitor. */
void tele::on_pushButton_ATSend_clicked()
{
    const QByteArray line = textforms::eightBit(ui->lineEdit_AT->text()) + "\r\n";
    withCore([&] { at_console_send(line.constData()); });
}

void tele::on_pushButton_ATClear_clicked()
{
    ui->lineEdit_AT->clear();
}

void tele::on_pushButton_clicked()
{
    ui->plainTextEdit_GPRS_Rec->clear();
    ui->plainTextEdit_GPRS_Send->clear();
}

void tele::on_pushButton_2_clicked()
{
    ui->plainTextEdit_NetRec->clear();
    ui->plainTextEdit_NetSend->clear();
}

/* The last block the module received, once, as a new line. */
void tele::showReceivedGprs()
{
    const bool hex = ui->checkBox_GPRSHex->isChecked();
    QString line;
    const bool received = withCore([&] {
        if (evt_gprs_data != 1)
            return false;
        evt_gprs_data = 0;
        const int count = qBound(0, int(gprs_rx_len), GPRS_RX_MAX);
        line = hex ? textforms::shownHex(gprs_rx_data, count)
                   : textforms::fromUcs2Pairs(gprs_rx_data, count);
        return true;
    });
    if (received)
        ui->plainTextEdit_GPRS_Rec->appendPlainText(line);
}

/* The bytes are the panel's and valid only during the call; every block is shown whole. */
void tele::netdataReceived(unsigned char *datastring, int datalen)
{
    if (datastring == nullptr || datalen < 0)
        datalen = 0;
    const QString line = ui->checkBox_GPRSHex->isChecked()
                             ? textforms::shownHex(datastring, datalen)
                             : textforms::fromUcs2Pairs(datastring, datalen);
    ui->plainTextEdit_NetRec->appendPlainText(line);
}
