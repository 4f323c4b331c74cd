// The main window: its frame, the serial link with the AT monitor, and the one-second display.
#include "tele.h"

#include <QDebug>
#include <QHostAddress>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QScreen>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>

#include <string.h>

#include "at_port.h"
#include "at_thread.h"
#include "core_gate.h"
#include "monitor_log.h"
#include "nettrans.h"
#include "serial_port.h"
#include "text_forms.h"
#include "ui_tele.h"
#include "widget.h"

/* The window icon's resource list is compiled into this static library. Naming its
   initialiser here keeps the linker from dropping it; it registers itself before main. */
[[maybe_unused]] static const int iconResourcesLinked = [] {
    Q_INIT_RESOURCE(resources);
    return 0;
}();

namespace {

/* The GPRS and network receive boxes keep this many of their latest lines, so that a day of
   streaming does not grow the window without bound. */
const int RECEIVED_LINES_MAX = 2000;

} // namespace

tele::tele(QWidget *parent) : QWidget(parent), ui(new Ui::tele)
{
    ui->setupUi(this);
    monitor = new MonitorLog(ui->textBrowser);
    ui->plainTextEdit_GPRS_Rec->setMaximumBlockCount(RECEIVED_LINES_MAX);
    ui->plainTextEdit_NetRec->setMaximumBlockCount(RECEIVED_LINES_MAX);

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
    stopLink();
    delete overtimeTimer;
    delete ui;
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

namespace {

/* The port timeout, kept as a line setting: no read waits for it. */
const int PORT_TIMEOUT_MS = 100;

/* One row of the line settings: the box text (translated before it is compared) and the
   setting it gives. */
struct LineChoice
{
    const char *text;
    int value;
};

const LineChoice baudChoices[] = {
    {QT_TRANSLATE_NOOP("tele", "9600"), 9600},
    {QT_TRANSLATE_NOOP("tele", "115200"), 115200},
    {QT_TRANSLATE_NOOP("tele", "38400"), 38400},
};
const LineChoice dataBitsChoices[] = {
    {QT_TRANSLATE_NOOP("tele", "8"), QSerialPort::Data8},
    {QT_TRANSLATE_NOOP("tele", "7"), QSerialPort::Data7},
};
const LineChoice parityChoices[] = {
    {QT_TRANSLATE_NOOP("tele", "无"), QSerialPort::NoParity},
    {QT_TRANSLATE_NOOP("tele", "奇"), QSerialPort::OddParity},
    {QT_TRANSLATE_NOOP("tele", "偶"), QSerialPort::EvenParity},
};
const LineChoice stopBitsChoices[] = {
    {QT_TRANSLATE_NOOP("tele", "1"), QSerialPort::OneStop},
    {QT_TRANSLATE_NOOP("tele", "2"), QSerialPort::TwoStop},
};

/* The setting of the first row whose text the box shows, or -1 when none does. */
template <size_t N> int lineChoice(const QComboBox *box, const LineChoice (&rows)[N])
{
    const QString shown = box->currentText();
    for (const LineChoice &row : rows)
        if (shown == tele::tr(row.text))
            return row.value;
    return -1;
}

} // namespace

/* The success box comes before the line settings; the event loop and the poll run while it
   is shown, so the core's buffers are bound before it and the worker starts only after it. */
void tele::on_openButton_clicked()
{
    if (atThread != nullptr)
        return;        /* open already: its worker may be using the port */
    delete serialPort; /* none, or one whose opening failed */
    serialPort = new SerialPort(ui->portNameComboBox->currentText());
    if (!serialPort->open(QIODevice::ReadWrite)) {
        QMessageBox::information(this, tr("串口打开"), tr("打开失败！"), QMessageBox::Ok);
        return;
    }
    withCore([this] {
        at_bind_port();
        at_attach_port(serialPort, this);
    });
    connect(serialPort, &SerialPort::portLost, this, &tele::serialPortLost, Qt::QueuedConnection);
    QMessageBox::information(this, tr("串口打开"), tr("打开成功！"), QMessageBox::Ok);
    if (serialPort == nullptr || serialPort->isLost()) {
        /* the device went away while the box was shown */
        on_closeButton_clicked();
        tellPortLost();
        return;
    }

    applyLineSettings();
    serialPort->setFlowControl(QSerialPort::NoFlowControl);
    serialPort->setTimeout(PORT_TIMEOUT_MS);

    ui->openButton->setEnabled(false);
    ui->closeButton->setEnabled(true);
    ui->baudRateComboBox->setEnabled(false);
    ui->portNameComboBox->setEnabled(false);
    ui->tabWidget->setEnabled(true);

    /* the set-up puts the coding back to its defaults: what the buttons show goes in again */
    int dcs, textCoding;
    selectedSmsCoding(dcs, textCoding);
    atThread = new AtThread;
    atThread->setSmsCoding(uint8_t(dcs), uint8_t(textCoding));
    atThread->start();
    phoneWidget->setLinkOpen(true);
}

/* A box that shows none of its texts leaves the port's own setting. */
void tele::applyLineSettings()
{
    const int baud = lineChoice(ui->baudRateComboBox, baudChoices);
    if (baud > 0)
        serialPort->setBaudRate(baud);
    const int dataBits = lineChoice(ui->dataBitsComboBox, dataBitsChoices);
    if (dataBits >= 0)
        serialPort->setDataBits(QSerialPort::DataBits(dataBits));
    const int parity = lineChoice(ui->parityComboBox, parityChoices);
    if (parity >= 0)
        serialPort->setParity(QSerialPort::Parity(parity));
    const int stopBits = lineChoice(ui->stopBitsComboBox, stopBitsChoices);
    if (stopBits >= 0)
        serialPort->setStopBits(QSerialPort::StopBits(stopBits));
}

/* Also the way out when the device goes away. */
void tele::on_closeButton_clicked()
{
    stopLink();
    ui->openButton->setEnabled(true);
    ui->closeButton->setEnabled(false);
    ui->baudRateComboBox->setEnabled(true);
    ui->portNameComboBox->setEnabled(true);
    ui->tabWidget->setEnabled(false);
}

/* The worker is stopped before the port goes. The dialogue of the closed line ends with it: a
   message's entry the module may be in is ended with ESC, and a payload that is due is written,
   while the port is still there (from this thread, behind whatever the worker queued); then a
   command still outstanding there, which can never be answered and whose wait would hold back
   the next opening's set-up, is dropped. Tasks go, held ones too, the call ends with the line
   (so the keypad's keys on the next one are no tones), and a part of a response kept from the
   old line is not joined to the new one; received events and the GPRS receive store stay for
   the display timer. The write hook lets go of the port under the core's lock, so that no write
   from either thread can reach it once it is deleted. The keypad drops its waiting keys first.
   A close with no worker (the device went while the open box was shown) closes the link too. */
void tele::stopLink()
{
    phoneWidget->setLinkOpen(false);
    if (atThread != nullptr) {
        atThread->requestInterruption();
        atThread->wait();
        delete atThread;
        atThread = nullptr;
    }
    withCore([] {
        at_close_link();
        at_detach_port();
    });
    if (serialPort != nullptr) {
        serialPort->close();
        delete serialPort;
        serialPort = nullptr;
    }
}

/* Queued, so it may come after the port it was about has been closed already. */
void tele::serialPortLost()
{
    if (atThread == nullptr || serialPort == nullptr || !serialPort->isLost())
        return;
    on_closeButton_clicked();
    tellPortLost();
}

/* After the close, so that the window is closed while the box waits. The name box cannot
   change while a port is open: it names the port that went. */
void tele::tellPortLost()
{
    const QString name = ui->portNameComboBox->currentText();
    QMessageBox::information(this, tr("串口断开"), tr("串口%1已断开！").arg(name), QMessageBox::Ok);
}

/* The 10 ms poll. A read takes at most what the receive buffer leaves room for (the scanner
   may keep an incomplete response at its front, and writes its end mark behind the last
   byte), of what has arrived: it never waits for more. First the monitor shows what it has
   gathered, when that is due. The caller's number is copied out under the lock and handed on
   after it, since the keypad takes the lock itself. */
void tele::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event);
    monitor->flushDue();
    if (serialPort == nullptr || !serialPort->isOpen() || serialPort->isLost())
        return;
    if (serialPort->bytesAvailable() <= 0)
        return;
    const int room = withCore([] { return at_rx_room(); });
    if (room <= 0)
        return;
    char block[AT_RX_BUF_SIZE];
    const qint64 n = serialPort->read(block, qMin<qint64>(room, (qint64)sizeof block));
    if (n <= 0)
        return;

    const QString text = QStringLiteral("[AT RESPONSED:]") +
                         textforms::fromEightBit(block, (int)n) + QStringLiteral("\r\n");
    qDebug() << text;
    monitor->append(text, true, false);

    char caller[CLIP_NUMBER_SIZE];
    const bool haveCaller = withCore([&] {
        putAtRxData(block, (int)n);
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        if (clip_ready != 1)
            return false;
        clip_ready = 0;
        memcpy(caller, clip_number, sizeof caller);
        caller[sizeof caller - 1] = '\0';
        return true;
    });
    if (haveCaller)
        emit clipReceived(caller);
}

void tele::putAtRxData(const char *data, int len)
{
    const int room = at_rx_room();
    if (len > room)
        len = room;
    if (len <= 0)
        return;
    memcpy(at_rx_buf + *at_rx_fill, data, (size_t)len);
    *at_rx_fill += len;
    *at_rx_len += (uint32_t)len;
}

/* Runs inside the write hook when the window thread sends, the core's lock held: it touches
   only the monitor. */
void tele::atSendeddis(QString at)
{
    monitor->append(QStringLiteral("[AT SENDED:]") + at, false, true);
}

/* The receive events, once a second: the SMS tab first, then the GPRS tab. */
void tele::timer_Overtime()
{
    showReceivedSms();
    showReceivedGprs();
}
