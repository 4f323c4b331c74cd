/* The main window as its constructor leaves it, the port probe, the address fill and the
   language change. */
#include <QComboBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include <memory>

#include "../common/debug_lines.h"
#include "../common/pty_pair.h"
#include "at_core.h"
#include "at_port.h"
#include "nettrans.h"
#include "serial_port.h"
#include "tele.h"
#include "widget.h"

namespace {

const int WAIT_MS = 60000; /* generous bound for what the poll must read */

/* The host box of the GPRS tab; the network panel has a box of the same name. */
QComboBox *hostBox(tele &w)
{
    return w.findChild<QWidget *>("groupBox_11")->findChild<QComboBox *>("comboBox_IP");
}

/* An entry as the monitor's plain text shows it: each line end a line break. */
QString shownText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

/* A pseudo-terminal as the window's open port: the window's poll reads what is sent here. */
struct PolledPty
{
    tele &w;
    PtyPair pty;
    std::unique_ptr<SerialPort> port;

    explicit PolledPty(tele &window) : w(window) {}
    ~PolledPty() { w.serialPort = nullptr; }
    bool open()
    {
        if (!pty.open())
            return false;
        port.reset(new SerialPort(QString::fromStdString(pty.slavePath)));
        if (!port->open(QIODevice::ReadWrite))
            return false;
        at_bind_port();
        w.serialPort = port.get();
        return true;
    }
    bool send(const char *bytes)
    {
        const ssize_t n = (ssize_t)strlen(bytes);
        return ::write(pty.master, bytes, (size_t)n) == n;
    }
};

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

class TestTele : public QObject
{
    Q_OBJECT

private slots:
    void constructorState();
    void windowFrame();
    void panelsPlaced();
    void portProbe();
    void hostList_data();
    void hostList();
    void languageChange();
    void monitorKeepsTheNewestEntries();
    void monitorKeepsTheOrderOfEntries();
};

void TestTele::constructorState()
{
    sms_mode = SMS_MODE_TEXT;
    sms_pdu_dcs = SMS_DCS_7BIT;
    tele w;
    {
        AtLock lock; /* the write hook has no port or monitor before an opening */
        QVERIFY(!at_serial_write("AT\r\n", 4));
    }
    QVERIFY(w.serialPort == nullptr);
    QCOMPARE(sms_mode, uint8_t(SMS_MODE_PDU));
    QCOMPARE(sms_pdu_dcs, uint8_t(SMS_DCS_UCS2));

    /* the form's COM1 to COM4 are gone: the list is the system's ports that exist */
    auto *ports = w.findChild<QComboBox *>("portNameComboBox");
    QStringList system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system << info.portName();
    for (const QString &port : items(ports))
        QVERIFY2(system.contains(port), qPrintable(port));
    QVERIFY(ports->isEnabled());

    QVERIFY(!w.findChild<QTabWidget *>("tabWidget")->isEnabled());
    QVERIFY(!w.findChild<QPushButton *>("closeButton")->isEnabled());
    QVERIFY(w.findChild<QPushButton *>("openButton")->isEnabled());
    QVERIFY(w.findChild<QComboBox *>("baudRateComboBox")->isEnabled());
    QVERIFY(!w.findChild<QRadioButton *>("radioButton_8bit")->isEnabled());
    auto *tabs = w.findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->tabText(tabs->indexOf(w.findChild<QWidget *>("tab_about"))),
             QStringLiteral("关于"));
    QVERIFY(hostBox(w)->count() > 0);
}

void TestTele::windowFrame()
{
    tele w;
    QCOMPARE(w.size(), QSize(669, 557));
    QCOMPARE(w.minimumSize(), QSize(669, 557));
    QCOMPARE(w.maximumSize(), QSize(669, 557));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    const QRect screen = w.screen()->geometry();
    QCOMPARE(w.pos(), QPoint(screen.x() + (screen.width() - 669) / 2,
                             screen.y() + (screen.height() - 557) / 2));
    QVERIFY(!w.windowIcon().isNull());
}

void TestTele::panelsPlaced()
{
    tele w;
    auto *group = w.findChild<QGroupBox *>("groupBox_2");
    const QList<nettrans *> panels = group->findChildren<nettrans *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(panels.size(), 1);
    QCOMPARE(panels[0]->geometry(), QRect(0, 20, 140, 280));

    auto *phone = w.findChild<QWidget *>("tab_phone");
    const QList<Widget *> keypads = phone->findChildren<Widget *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(keypads.size(), 1);
    QCOMPARE(keypads[0]->pos(), QPoint(100, 10));

    /* a caller's number reported by the window reaches the keypad's display */
    char number[] = "13800138000";
    emit w.clipReceived(number);
    QCOMPARE(keypads[0]->findChild<QLabel *>("label")->text(), QStringLiteral("13800138000"));
}

/* A free port, a busy one, a missing one and another free one: the box lists the three that
   exist in the given order, and only the two that opened get the debug line. */
void TestTele::portProbe()
{
    PtyPair free1, busy, free2;
    QVERIFY(free1.open() && busy.open() && free2.open());
    const QString a = QString::fromStdString(free1.slavePath);
    const QString b = QString::fromStdString(busy.slavePath);
    const QString c = QString::fromStdString(free2.slavePath);
    QSerialPort holder(b);
    QVERIFY(holder.open(QIODevice::ReadWrite));

    tele w;
    auto *ports = w.findChild<QComboBox *>("portNameComboBox");
    ports->clear();
    {
        DebugLines debug;
        w.fillPortList({a, b, QStringLiteral("/dev/pts/999999"), c});
        QCOMPARE(DebugLines::lines(),
                 (QStringList{"comname is \"" + a + "\"", "comname is \"" + c + "\""}));
    }
    QCOMPARE(items(ports), (QStringList{a, b, c}));
    QCOMPARE(ports->currentText(), a);

    /* the probe holds none of them afterwards */
    QSerialPort again(a);
    QVERIFY(again.open(QIODevice::ReadWrite));
}

void TestTele::hostList_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("none") << QStringList{} << QStringList{"127.0.0.1"};
    QTest::newRow("loopback and IPv6 only")
        << QStringList{"127.0.0.1", "::1", "fe80::1"} << QStringList{"127.0.0.1"};
    QTest::newRow("two IPv4 and IPv6, in order")
        << QStringList{"127.0.0.1", "198.51.100.7", "::1", "2001:db8::5", "192.0.2.44"}
        << QStringList{"198.51.100.7", "192.0.2.44"};
    QTest::newRow("any address and mapped IPv6 are not hosts")
        << QStringList{"0.0.0.0", "::ffff:192.0.2.9", "203.0.113.1"} << QStringList{"203.0.113.1"};
}

void TestTele::hostList()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, listed);
    QList<QHostAddress> list;
    for (const QString &a : addresses)
        list << QHostAddress(a);
    tele w;
    QComboBox *box = hostBox(w);
    box->addItem(QStringLiteral("stale"));
    w.fillHostList(list);
    QCOMPARE(items(box), listed);
    QCOMPARE(box->currentText(), listed.first());
}

/* The form sets its texts again; the probed ports and the about caption stay. */
void TestTele::languageChange()
{
    tele w;
    auto *ports = w.findChild<QComboBox *>("portNameComboBox");
    ports->clear();
    ports->addItems({"ttyUSB0", "ttyUSB1"});
    ports->setCurrentIndex(1);
    auto *number = w.findChild<QLineEdit *>("lineEdit");
    number->setText(QStringLiteral("10086"));

    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&w, &change);

    QCOMPARE(number->text(), QStringLiteral("在此输入电话号码"));
    QCOMPARE(items(ports), (QStringList{"ttyUSB0", "ttyUSB1"}));
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB1"));
    auto *tabs = w.findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->tabText(4), QStringLiteral("关于"));
    QVERIFY(!tabs->isEnabled());
    QVERIFY(!w.findChild<QPushButton *>("closeButton")->isEnabled());
}

/* Past 4 MiB of text the oldest entries go, whole; the newest entries that fit stay, each
   with its text as it was shown, a received block too, with the cursor behind it. */
void TestTele::monitorKeepsTheNewestEntries()
{
    const int keep = 4 * 1024 * 1024;
    tele w;
    auto *monitor = w.findChild<QTextBrowser *>("textBrowser");
    QStringList shown;
    for (int i = 0; i < 80; ++i) {
        const QString text = QStringLiteral("AT+ENTRY=%1\r\nsecond\rthird\n").arg(i) +
                             QString(60000 + i, QLatin1Char('a' + i % 26)) + "\r\n";
        w.emitAtSended(text);
        shown << "[AT SENDED:]" + shownText(text);
    }

    PolledPty line(w);
    QVERIFY(line.open());
    QVERIFY(line.send("reply\r\n"));
    shown << shownText(QStringLiteral("[AT RESPONSED:]reply\r\n\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor->toPlainText().endsWith(shown.last()), WAIT_MS);

    QStringList kept; /* the newest entries whose text, a line break between, fits */
    int size = -1;
    for (int i = shown.size() - 1; i >= 0 && size + 1 + shown[i].size() <= keep; --i) {
        size += 1 + shown[i].size();
        kept.prepend(shown[i]);
    }
    QVERIFY(kept.size() < shown.size());
    const QString text = monitor->toPlainText();
    QVERIFY2(text.size() <= keep, qPrintable(QString::number(text.size())));
    QVERIFY2(text == kept.join(QLatin1Char('\n')), qPrintable(text.left(40)));
    QCOMPARE(monitor->textCursor().position(), monitor->document()->characterCount() - 1);
}

/* A line sent right behind a read is shown behind that read's entry, at once; so is the
   next read behind it. */
void TestTele::monitorKeepsTheOrderOfEntries()
{
    tele w;
    auto *monitor = w.findChild<QTextBrowser *>("textBrowser");
    PolledPty line(w);
    QVERIFY(line.open());
    DebugLines debug;

    w.emitAtSended(QStringLiteral("AT\r\n"));
    QVERIFY(line.send("OK\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(debug.lines().size(), 1, WAIT_MS); /* read by the poll */
    w.emitAtSended(QStringLiteral("ATH\r\n"));
    QCOMPARE(monitor->toPlainText(),
             QStringLiteral("[AT SENDED:]AT\n\n[AT RESPONSED:]OK\n\n\n[AT SENDED:]ATH\n"));
    QVERIFY(line.send("+XYZ: 1\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor->toPlainText().endsWith(
                                 QStringLiteral("[AT SENDED:]ATH\n\n[AT RESPONSED:]+XYZ: 1\n\n")),
                             WAIT_MS);
}

QTEST_MAIN(TestTele)
#include "test_tele.moc"
