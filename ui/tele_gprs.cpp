// The GPRS, network and manual tabs: connect, close, both send boxes, received blocks, console.
#include "tele.h"

#include "core_gate.h"
#include "gprs_rx.h"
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

namespace {

/* What one take from the receive store gave: the bytes dropped in front of it, and a frame
   unless the store was empty. */
struct TakenFrame
{
    uint32_t lostBefore;
    bool isFrame;
    QByteArray data;
};

} // namespace

/* Every frame that came since the last look, each on a line of its own, in order; frames that
   the full store dropped show as the count of their bytes where they stood. The frames are
   copied out under the lock and laid out after it, so that the worker is not held back. */
void tele::showReceivedGprs()
{
    QList<TakenFrame> taken;
    withCore([&] {
        evt_gprs_data = 0;
        for (bool more = true; more;) {
            uint8_t frame[GPRS_RX_FRAME_MAX];
            uint32_t lost = 0;
            const int32_t n = gprs_rx_take(frame, sizeof frame, &lost);
            more = n >= 0;
            if (lost > 0 || more)
                taken.append({lost, more, QByteArray((const char *)frame, more ? n : 0)});
        }
    });
    if (taken.isEmpty())
        return;
    const bool hex = ui->checkBox_GPRSHex->isChecked();
    QStringList lines;
    for (const TakenFrame &t : taken) {
        if (t.lostBefore > 0)
            lines << QStringLiteral("[%1 bytes lost]").arg(t.lostBefore);
        if (t.isFrame)
            lines << (hex ? textforms::shownHex(t.data.constData(), int(t.data.size()))
                          : textforms::fromUcs2Pairs(t.data.constData(), int(t.data.size())));
    }
    ui->plainTextEdit_GPRS_Rec->appendPlainText(lines.join(QLatin1Char('\n')));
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
