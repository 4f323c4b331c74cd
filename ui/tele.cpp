#include "tele.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QScreen>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include "at_port.h"
#include "core_gate.h"
#include "nettrans.h"
#include "ui_tele.h"
#include "widget.h"

/* The window icon's resource list is compiled into this static library. Naming its
   initialiser here keeps the linker from dropping it; it registers itself before main. */
[[maybe_unused]] static const int iconResourcesLinked = [] {
    Q_INIT_RESOURCE(resources);
    return 0;
}();

tele::tele(QWidget *parent) : QWidget(parent), ui(new Ui::tele)
{
    ui->setupUi(this);
    g_main_window = this;

    ui->portNameComboBox->clear();
    ui->tabWidget->setEnabled(false);
    ui->radioButton_8bit->setEnabled(false);
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.portName();
    fillPortList(ports);

    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setFixedSize(size());
    serialPort = nullptr;
    if (const QScreen *where = screen()) {
        const QRect area = where->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    setOwnTexts();

    netWidget = new nettrans(ui->groupBox_2);
    netWidget->setGeometry(0, 20, 140, 280);
    connect(netWidget, &nettrans::receivedData, this, &tele::netdataReceived);

    ui->closeButton->setEnabled(false);

    overtimeTimer = new QTimer;
    connect(overtimeTimer, &QTimer::timeout, this, &tele::timer_Overtime);
    overtimeTimer->start(1000);

    withCore([] {
        sms_mode = SMS_MODE_PDU;
        sms_pdu_dcs = SMS_DCS_UCS2;
    });
    startTimer(10);

    phoneWidget = new Widget(ui->tab_phone);
    phoneWidget->move(100, 10);
    connect(this, &tele::clipReceived, phoneWidget, &Widget::clipReceived);
    connect(this, &tele::atSended, this, &tele::atSendeddis);

    fillHostList(QNetworkInterface::allAddresses());
}

tele::~tele()
{
    delete overtimeTimer;
    delete ui;
    if (g_main_window == this)
        g_main_window = nullptr;
}

void tele::emitAtSended(const QString &text)
{
    emit atSended(text);
}

/* Each port is opened once for reading and writing and closed at once, so that none stays
   held by the probe. */
void tele::fillPortList(const QStringList &names)
{
    for (const QString &name : names) {
        QSerialPort probe(name);
        if (probe.open(QIODevice::ReadWrite)) {
            qDebug() << "comname is" << name;
            probe.close();
        } else if (probe.error() == QSerialPort::DeviceNotFoundError) {
            continue;
        }
        ui->portNameComboBox->addItem(name);
    }
}

void tele::fillHostList(const QList<QHostAddress> &addresses)
{
    ui->comboBox_IP->clear();
    const QHostAddress localHost(QHostAddress::LocalHost);
    for (const QHostAddress &address : addresses) {
        if (address == localHost)
            continue;
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toIPv4Address() == 0)
            continue;
        const QString text = address.toString();
        if (!text.isEmpty())
            ui->comboBox_IP->addItem(text);
    }
    if (ui->comboBox_IP->count() == 0)
        ui->comboBox_IP->addItem(localHost.toString());
}

/* The window's own texts, which are not the form's. */
void tele::setOwnTexts()
{
    ui->tabWidget->setTabText(ui->tabWidget->indexOf(ui->tab_about), tr("关于"));
}

/* The form sets its texts again. Its item texts are set by index, so the probed port list is
   put back over them, with the port shown, and so is the about tab's caption. */
void tele::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::LanguageChange)
        return;
    QComboBox *box = ui->portNameComboBox;
    QStringList ports;
    for (int i = 0; i < box->count(); ++i)
        ports << box->itemText(i);
    const int index = box->currentIndex();
    const QString shown = box->currentText();
    ui->retranslateUi(this);
    box->clear();
    box->addItems(ports);
    box->setCurrentIndex(index);
    box->setEditText(shown);
    setOwnTexts();
}

/* ---- the serial link, the SMS tab and the GPRS, network and manual tabs: not yet built ---- */

void tele::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
}

void tele::on_pushButton_2_clicked() {}
void tele::on_pushButton_clicked() {}
void tele::on_pushButton_CLRRec_clicked() {}
void tele::on_pushButton_CLRSend_clicked() {}
void tele::on_checkBox__Hex_clicked() {}
void tele::on_pushButton_ATSend_clicked() {}
void tele::on_pushButton_ATClear_clicked() {}
void tele::on_pushButton_NetSend_clicked() {}
void tele::on_pushButton_GPRS_Send_clicked() {}
void tele::on_pushButton_Break_clicked() {}
void tele::on_pushButton_Connect_clicked() {}
void tele::on_radioButton_7bit_clicked() {}
void tele::on_radioButton_8bit_clicked() {}
void tele::on_radioButton_UCS2_clicked() {}
void tele::on_radioButton_Text_clicked() {}
void tele::on_radioButton_PDU_clicked() {}

void tele::atSendeddis(QString at)
{
    Q_UNUSED(at);
}

void tele::on_messageButton_clicked() {}
void tele::on_closeButton_clicked() {}
void tele::on_openButton_clicked() {}
void tele::timer_Overtime() {}

void tele::netdataReceived(unsigned char *datastring, int datalen)
{
    Q_UNUSED(datastring);
    Q_UNUSED(datalen);
}
