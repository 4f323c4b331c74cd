/* The network test server panel, over real sockets on 127.0.0.1. Every message box is
 * closed by the test's own BoxCloser. */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QUdpSocket>

#include <memory>
#include <vector>

#include "../common/box_closer.h"
#include "../common/debug_lines.h"
#include "../common/free_port.h"
#include "netaddress.h"
#include "nettrans.h"
#include "server.h"
#include "tcppeer.h"

namespace {

// Uses the same bound as the TCP peer helper, so every wait here for something that must happen
// times out alike, only after a long time on a slow machine.
const int WAIT_MS = PEER_WAIT_MS;
/* How long a test watches for something that must not arrive. */
const int QUIET_MS = 150;

// Finds a child at any depth below the panel by object name and type. It returns null when the
// form has no such name, and most callers dereference the result at once.
template <class T> T *part(QWidget &panel, const char *name)
{
    return panel.findChild<T *>(QString::fromLatin1(name));
}

/* What receivedData passed on, copied during the emission. */
struct Received
{
    QList<QByteArray> blocks;
    // Puts the blocks back to back, so a test compares the byte stream however the sockets cut it.
    // For example, "alpha" and then the five bytes "be\0ta" join to ten bytes.
    QByteArray joined() const { return blocks.join(); }

    // The lambda captures this, so the Received must still exist whenever the panel emits; in Rig
    // it is a member next to the panel's window.
    void watch(nettrans &panel)
    {
        QObject::connect(&panel, &nettrans::receivedData, [this](unsigned char *p, int n) {
            // The pointer is only read during the emission. QByteArray(p, n) copies all n bytes,
            // zero bytes included, so "be\0ta" stays five bytes long.
            blocks << QByteArray(reinterpret_cast<char *>(p), n);
        });
    }
};

/* A panel inside a shown window, set to listen on 127.0.0.1, on a free port unless told. */
struct Rig
{
    // This window is the panel's parent: it owns and deletes the panel, and showing it is what
    // makes the panel visible.
    QWidget window;
    nettrans *panel;
    Received got;

    // A free port is taken from freePort when the rig is built; the panel binds it only later,
    // when start is clicked.
    explicit Rig(int mode = 0) : Rig(mode, QString::number(freePort())) {}
    // The fields are set through the panel's own widgets, as a user would set them, before any
    // start.
    Rig(int mode, const QString &port)
    {
        panel = new nettrans(&window);
        window.show();
        setAddress(QStringLiteral("127.0.0.1"));
        setPort(port);
        setMode(mode);
        got.watch(*panel);
    }

    // The address box isn't editable, so setCurrentText only selects an item that is already
    // listed. An address the panel didn't offer is added first, or the selection would stay on the
    // old item.
    void setAddress(const QString &address)
    {
        QComboBox *ip = part<QComboBox>(*panel, "comboBox_IP");
        if (ip->findText(address) < 0)
            ip->addItem(address);
        ip->setCurrentText(address);
    }
    void setPort(const QString &port) { part<QLineEdit>(*panel, "lineEdit_Port")->setText(port); }
    // Index 0 is TCP and index 1 is UDP, which the frame test checks, and the int mode used
    // throughout the tests maps the same way.
    void setMode(int mode) { part<QComboBox>(*panel, "comboBox_TCP")->setCurrentIndex(mode); }
    // The two buttons are told apart only by object name: pushButton reads "开始监听" and pushButton_2
    // reads "停止监听", per the widget table.
    void start() { part<QPushButton>(*panel, "pushButton")->click(); }
    void stop() { part<QPushButton>(*panel, "pushButton_2")->click(); }
    bool startEnabled() { return part<QPushButton>(*panel, "pushButton")->isEnabled(); }
    // Returns null when the panel has no Server child. The tests take that to mean that nothing
    // listens over TCP, and the null from udp() to mean the same for UDP.
    Server *server() { return panel->findChild<Server *>(); }
    QUdpSocket *udp() { return panel->findChild<QUdpSocket *>(); }
    QString text() { return part<QPlainTextEdit>(*panel, "plainTextEdit")->toPlainText(); }
    void send(const QByteArray &bytes)
    {
        // sendData takes a non-const pointer, so it is given a private copy of the bytes and not
        // the caller's array.
        QByteArray copy = bytes;
        panel->sendData(copy.data(), int(copy.size()));
    }
};

bool portFree(quint16 port)
{
    // Binding a throwaway listener is the whole check. The probe closes when it goes out of scope,
    // so the port is free again for the panel.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

/* The addresses the panel offers, and 127.0.0.1. */
QStringList panelAddresses()
{
    QStringList addresses = ipv4AddressTexts(QNetworkInterface::allAddresses());
    if (!addresses.contains(QStringLiteral("127.0.0.1")))
        addresses << QStringLiteral("127.0.0.1");
    return addresses;
}

/* The title of the boxes that tell of a failure in a mode. */
QString failureTitle(int mode)
{
    // Mode 0 is TCP and any other mode is UDP.
    return mode == 0 ? QStringLiteral("TCP socket Server") : QStringLiteral("UDP socket Server");
}

/* Sends `bytes` through the panel: true when they reach `to` and none of the other `peers`. */
bool replyReachesOnly(Rig &rig, TcpPeer &to, std::initializer_list<TcpPeer *> peers,
                      const QByteArray &bytes)
{
    rig.send(bytes);
    // This succeeds only once `to` holds at least the sent size, and the readAll below must then
    // equal the bytes exactly. Extra bytes fail it as well.
    if (!QTest::qWaitFor([&] { return to.client.bytesAvailable() >= bytes.size(); }, WAIT_MS))
        return false;
    if (to.client.readAll() != bytes)
        return false;
    // The pause gives a wrongly addressed copy time to arrive before the other peers are checked.
    // `to` itself is skipped, since its bytes were just read.
    QTest::qWait(QUIET_MS);
    for (TcpPeer *peer : peers)
        if (peer != &to && peer->client.bytesAvailable() > 0)
            return false;
    return true;
}

} // namespace

// Each private slot is one test case. The closer lives across all the cases, and init empties its
// record before each one, so a case counts only its own boxes.
class TestNettrans : public QObject
{
    Q_OBJECT
    BoxCloser *closer = nullptr;

private slots:
    // The closer is made once, before any case runs. Its timer fires inside the event loop of a
    // modal box, so a box the panel opens is closed while the panel still waits on it.
    void initTestCase() { closer = new BoxCloser; }
    void init() { closer->shown.clear(); }
    void cleanupTestCase() { delete closer; }

    void formHoldsTheWidgetsOfTheTable_data();
    void formHoldsTheWidgetsOfTheTable();
    void panelFrameAndHiddenParts();
    void addressBoxListsIPv4Only_data();
    void addressBoxListsIPv4Only();
    void portTexts_data();
    void portTexts();
    void tcpStartListensOnTheTypedPort_data();
    void tcpStartListensOnTheTypedPort();
    void startRefusesWhatIsNoPort_data();
    void startRefusesWhatIsNoPort();
    void startOnAPortInUseIsToldAndTheNextStartWorks_data();
    void startOnAPortInUseIsToldAndTheNextStartWorks();
    void tcpBlocksPassOnAndRepliesGoToTheLastClient();
    void tcpRepliesGoToTheLatestClientStillConnected();
    void tcpStopWhileAClientIsConnected();
    void nowhereToSendIsToldAndStopDoesNothing_data();
    void nowhereToSendIsToldAndStopDoesNothing();
    void stopActsOnTheSelectedKindOnly();
    void udpDatagramsPassOnAndRepliesGoToTheLastSender();
    void udpSendersBehindASlowReceiverArriveWholeAndInOrder();
    void udpDebugOutputHasALineForEachDatagram();
    void hiddenTextBoxIsBoundedAndCutAtTheBlock();
    void hiddenTextBoxKeepsTheLastBlocksWhateverTheirLines_data();
    void hiddenTextBoxKeepsTheLastBlocksWhateverTheirLines();
    void retranslationRestoresTheDefaults();
};

// One row per form widget: its object name, class, geometry inside the panel and shown text. The
// address box and the text edit match no branch below, so their rows expect an empty text.
void TestNettrans::formHoldsTheWidgetsOfTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("comboBox_IP") << "comboBox_IP"
                                 << "QComboBox" << QRect(10, 30, 120, 22) << "";
    QTest::newRow("label") << "label"
                           << "QLabel" << QRect(10, 10, 86, 16) << "选择IP地址";
    QTest::newRow("lineEdit_Port") << "lineEdit_Port"
                                   << "QLineEdit" << QRect(10, 80, 120, 20) << "3000";
    QTest::newRow("label_2") << "label_2"
                             << "QLabel" << QRect(10, 60, 86, 16) << "输入端口号";
    QTest::newRow("comboBox_TCP") << "comboBox_TCP"
                                  << "QComboBox" << QRect(10, 130, 120, 22) << "TCP";
    QTest::newRow("label_3") << "label_3"
                             << "QLabel" << QRect(10, 110, 91, 16) << "选择连接方式";
    QTest::newRow("pushButton") << "pushButton"
                                << "QPushButton" << QRect(30, 200, 75, 23) << "开始监听";
    QTest::newRow("pushButton_2") << "pushButton_2"
                                  << "QPushButton" << QRect(30, 240, 75, 23) << "停止监听";
    QTest::newRow("plainTextEdit") << "plainTextEdit"
                                   << "QPlainTextEdit" << QRect(10, 160, 101, 20) << "";
    QTest::newRow("pushButton_3") << "pushButton_3"
                                  << "QPushButton" << QRect(20, 160, 75, 23) << "发送";
}

void TestNettrans::formHoldsTheWidgetsOfTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // No window is needed here: only the form's own settings are read.
    nettrans panel;
    QWidget *w = panel.findChild<QWidget *>(name);
    QVERIFY(w);
    // The widget must be a direct child of the panel, although findChild would also find one
    // nested deeper.
    QCOMPARE(w->parentWidget(), &panel);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(w->geometry(), geometry);
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(w))
        shown = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        shown = edit->text();
    else if (auto *button = qobject_cast<QPushButton *>(w))
        shown = button->text();
    else if (name == "comboBox_TCP")
        shown = qobject_cast<QComboBox *>(w)->currentText();
    QCOMPARE(shown, text);
}

void TestNettrans::panelFrameAndHiddenParts()
{
    QWidget window;
    nettrans *panel = new nettrans(&window);
    window.show();
    QCOMPARE(panel->objectName(), QStringLiteral("nettrans"));
    QCOMPARE(panel->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(panel->size(), QSize(136, 300));
    QCOMPARE(panel->minimumSize(), QSize(120, 220));
    QCOMPARE(panel->maximumSize(), QSize(200, 600));
    QCOMPARE(panel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(panel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // The panel is visible only because its window is shown. The send button and the text box stay
    // hidden even so.
    QVERIFY(panel->isVisible());
    QVERIFY(part<QWidget>(*panel, "pushButton_3")->isHidden());
    QVERIFY(part<QWidget>(*panel, "plainTextEdit")->isHidden());

    QComboBox *mode = part<QComboBox>(*panel, "comboBox_TCP");
    QCOMPARE(mode->count(), 2);
    QCOMPARE(mode->itemText(0), QStringLiteral("TCP"));
    QCOMPARE(mode->itemText(1), QStringLiteral("UDP"));
    QVERIFY(!mode->isEditable());
    QComboBox *ip = part<QComboBox>(*panel, "comboBox_IP");
    QVERIFY(!ip->isEditable());
    QCOMPARE(ip->currentIndex(), 0);
    QVERIFY(ip->count() >= 1);
    for (int i = 0; i < ip->count(); ++i)
        QCOMPARE(QHostAddress(ip->itemText(i)).protocol(), QAbstractSocket::IPv4Protocol);
    // Nothing exists before a start: no TCP server and no UDP socket.
    QVERIFY(!panel->findChild<Server *>());
    QVERIFY(!panel->findChild<QUdpSocket *>());
}

void TestNettrans::addressBoxListsIPv4Only_data()
{
    QTest::addColumn<QStringList>("all");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("mixed") << QStringList{"127.0.0.1",       "::1",     "192.168.1.5", "fe80::1",
                                          "::ffff:10.0.0.1", "0.0.0.0", "10.0.0.2"}
                           << QStringList{"192.168.1.5", "10.0.0.2"};
    QTest::newRow("local host only") << QStringList{"127.0.0.1", "::1"} << QStringList{"127.0.0.1"};
    QTest::newRow("none") << QStringList{} << QStringList{"127.0.0.1"};
    QTest::newRow("other loopback kept") << QStringList{"127.0.1.1"} << QStringList{"127.0.1.1"};
}

void TestNettrans::addressBoxListsIPv4Only()
{
    QFETCH(QStringList, all);
    QFETCH(QStringList, listed);
    QList<QHostAddress> addresses;
    for (const QString &a : all)
        addresses << QHostAddress(a);
    QCOMPARE(ipv4AddressTexts(addresses), listed);
}

void TestNettrans::portTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("3000") << "3000" << 3000;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("65535") << "65535" << 65535;
    // Anything outside 1 to 65535, or not wholly digits, gives 0. So "2147483648", which overflows
    // int, gives 0, and "12abc" isn't read as 12.
    QTest::newRow("70000") << "70000" << 0;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("65536") << "65536" << 0;
    QTest::newRow("-1") << "-1" << 0;
    QTest::newRow("2147483647") << "2147483647" << 0;
    QTest::newRow("2147483648") << "2147483648" << 0;
    QTest::newRow("12abc") << "12abc" << 0;
}

void TestNettrans::portTexts()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(int(portFromText(text)), port);
}

void TestNettrans::tcpStartListensOnTheTypedPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("3000") << "3000" << 3000;
    QTest::newRow("65535") << "65535" << 65535;
}

void TestNettrans::tcpStartListensOnTheTypedPort()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    // Fixed ports may be held by other programs on the machine, so a taken port skips the row and
    // doesn't fail it.
    if (!portFree(quint16(port)))
        QSKIP("the port is taken on this machine");
    Rig rig(0, text);
    rig.start();
    Server *server = rig.server();
    QVERIFY(server);
    QVERIFY(server->isListening());
    QCOMPARE(int(server->serverPort()), port);
    // A TCP start opens exactly one box, an information box. The stop below must add none.
    QCOMPARE(closer->shown.size(), 1);
    QCOMPARE(closer->shown[0].icon, QMessageBox::Information);
    QCOMPARE(closer->shown[0].title, QStringLiteral("TCP scoket Server"));
    QCOMPARE(closer->shown[0].text, QStringLiteral("The server is running on\n\nIP: "
                                                   "127.0.0.1\nport: %1\n\n")
                                        .arg(server->serverPort()));
    QVERIFY(!rig.startEnabled());
    // After a start only the start button is disabled; the stop button and every field stay
    // usable.
    for (const char *name : {"pushButton_2", "comboBox_IP", "lineEdit_Port", "comboBox_TCP"})
        QVERIFY2(part<QWidget>(*rig.panel, name)->isEnabled(), name);
    QVERIFY(rig.panel->isVisible());

    rig.stop();
    QVERIFY(!rig.server());
    QVERIFY(rig.startEnabled());
    QCOMPARE(closer->shown.size(), 1);
}

void TestNettrans::startRefusesWhatIsNoPort_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    // Each text that is no port, in both modes: fourteen rows in all.
    for (const char *text : {"70000", "abc", "0", "", "65536", "-1", "12abc"}) {
        QTest::addRow("TCP \"%s\"", text) << 0 << QString::fromLatin1(text);
        QTest::addRow("UDP \"%s\"", text) << 1 << QString::fromLatin1(text);
    }
}

/* Nothing listens, on no port at all: not on 4464 for "70000", nor on one the system picks. */
void TestNettrans::startRefusesWhatIsNoPort()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    Rig rig(mode, text);
    rig.start();
    QCOMPARE(closer->shown.size(), 1);
    QCOMPARE(closer->shown[0].icon, QMessageBox::Critical);
    QCOMPARE(closer->shown[0].title, failureTitle(mode));
    QCOMPARE(closer->shown[0].text,
             QStringLiteral("Unable to start the server: the port must be a number from 1 to "
                            "65535."));
    // A refused start leaves no listener of either kind, and the typed text stays exactly as it
    // was typed.
    QVERIFY(!rig.server());
    QVERIFY(!rig.udp());
    QVERIFY(rig.startEnabled());
    QVERIFY(rig.panel->isVisible());
    QCOMPARE(part<QLineEdit>(*rig.panel, "lineEdit_Port")->text(), text);
}

void TestNettrans::startOnAPortInUseIsToldAndTheNextStartWorks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    // The rows come from the machine's own addresses, so their number varies from machine to
    // machine.
    for (const QString &address : panelAddresses()) {
        QTest::addRow("TCP %s", qPrintable(address)) << 0 << address;
        QTest::addRow("UDP %s", qPrintable(address)) << 1 << address;
    }
}

/* The port is held by a plain socket, without address reuse: the box tells the toolkit's
 * reason, nothing listens, the panel stays usable, and a start on a free port then listens. */
void TestNettrans::startOnAPortInUseIsToldAndTheNextStartWorks()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    const QHostAddress host(address);
    QTcpServer tcpHolder;
    QUdpSocket udpHolder;
    QString why; /* what the toolkit says when another socket binds the port the same way */
    quint16 held = 0;
    if (mode == 0) {
        // The probe binds the held port the same way the panel will, so its errorString is the
        // exact reason the panel's box must quote.
        QVERIFY(tcpHolder.listen(host, 0));
        held = tcpHolder.serverPort();
        QTcpServer probe;
        QVERIFY(!probe.listen(host, held));
        why = probe.errorString();
    } else {
        // DontShareAddress makes the holder refuse a second bind of the same address and port, so
        // the probe's bind fails and so does the panel's.
        QVERIFY(udpHolder.bind(host, 0, QAbstractSocket::DontShareAddress));
        held = udpHolder.localPort();
        QUdpSocket probe;
        QVERIFY(!probe.bind(host, held));
        why = probe.errorString();
    }
    Rig rig(mode, QString::number(held));
    rig.setAddress(address);
    rig.start();
    QCOMPARE(closer->shown.size(), 1);
    QCOMPARE(closer->shown[0].icon, QMessageBox::Critical);
    QCOMPARE(closer->shown[0].title, failureTitle(mode));
    QCOMPARE(closer->shown[0].text, QStringLiteral("Unable to start the server: %1.").arg(why));
    // A TCP start may leave a Server object that doesn't listen. For UDP no socket may be left at
    // all.
    QVERIFY(!rig.server() || !rig.server()->isListening());
    QVERIFY(!rig.udp());
    QVERIFY(rig.panel->isVisible());
    QVERIFY(rig.startEnabled());

    // Only the port changes; the address stays the same.
    rig.setPort(QString::number(freePort()));
    rig.start();
    QVERIFY(!rig.startEnabled());
    QTcpSocket tcpPeer;
    QUdpSocket udpPeer;
    if (mode == 0) {
        QVERIFY(rig.server() && rig.server()->isListening());
        // A TCP start adds a second, information box. A UDP start opens no box, so its count stays
        // at one.
        QCOMPARE(closer->shown.size(), 2);
        QCOMPARE(closer->shown[1].icon, QMessageBox::Information);
        tcpPeer.connectToHost(host, rig.server()->serverPort());
        tcpPeer.write("hello");
    } else {
        QVERIFY(rig.udp());
        QCOMPARE(rig.udp()->state(), QAbstractSocket::BoundState);
        QCOMPARE(closer->shown.size(), 1);
        udpPeer.writeDatagram("hello", 5, host, rig.udp()->localPort());
    }
    // In either mode the bytes must reach receivedData. QTRY keeps the event loop running, so the
    // panel can read them meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.joined(), QByteArray("hello"), WAIT_MS);
    rig.stop();
    QVERIFY(!rig.server());
    QVERIFY(!rig.udp());
    QVERIFY(rig.startEnabled());
}

void TestNettrans::tcpBlocksPassOnAndRepliesGoToTheLastClient()
{
    Rig rig;
    rig.start();
    Server *server = rig.server();
    QVERIFY(server && server->isListening());
    // a connects first and then b, so b becomes the server's lastClient.
    TcpPeer a, b;
    QVERIFY(a.connectTo(*server));
    QVERIFY(b.connectTo(*server));

    a.client.write("alpha");
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.joined(), QByteArray("alpha"), WAIT_MS);
    b.client.write(QByteArray("be\0ta", 5));
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.joined(), QByteArray("alphabe\0ta", 10), WAIT_MS);
    /* The hidden box reads each block as a zero-terminated string. */
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(), QStringLiteral("alpha\nbe"), WAIT_MS);

    rig.send("reply");
    QTRY_COMPARE_WITH_TIMEOUT(b.client.bytesAvailable(), qint64(5), WAIT_MS);
    QCOMPARE(b.client.readAll(), QByteArray("reply"));
    // a gets nothing, because the reply went only to b.
    QVERIFY(!a.client.waitForReadyRead(QUIET_MS));

    /* The last client ends: a send reaches the earlier one, still connected. */
    QVERIFY(b.end());
    // lastClient reads null once b's socket is gone, yet the next send must still reach a.
    QVERIFY(server->lastClient.isNull());
    rig.send("after");
    QTRY_COMPARE_WITH_TIMEOUT(a.client.bytesAvailable(), qint64(5), WAIT_MS);
    QCOMPARE(a.client.readAll(), QByteArray("after"));
    QVERIFY(a.end());
    rig.stop();
}

/* Replies follow the clients as they come and go: always the latest one still connected; with
 * none left, a box says that nothing was sent. */
void TestNettrans::tcpRepliesGoToTheLatestClientStillConnected()
{
    Rig rig;
    rig.start();
    Server *server = rig.server();
    QVERIFY(server && server->isListening());
    TcpPeer a, b, c, d;
    QVERIFY(a.connectTo(*server));
    QVERIFY(b.connectTo(*server));
    QVERIFY(c.connectTo(*server));
    // Each list includes `to`, which replyReachesOnly skips. Every other peer in the list must
    // stay silent.
    QVERIFY(replyReachesOnly(rig, c, {&a, &b, &c}, "to c"));
    QVERIFY(c.end());
    // With c ended, b is the latest client still connected.
    QVERIFY(replyReachesOnly(rig, b, {&a, &b}, "to b"));
    QVERIFY(d.connectTo(*server));
    QVERIFY(replyReachesOnly(rig, d, {&a, &b, &d}, "to d"));
    QVERIFY(d.end());
    QVERIFY(b.end());
    // With d and b gone only a is left, although it connected first.
    QVERIFY(replyReachesOnly(rig, a, {&a}, "to a"));
    QCOMPARE(closer->shown.size(), 1); /* the start's */

    QVERIFY(a.end());
    rig.send("to nobody");
    // The send with no client left is what opens the second box.
    QCOMPARE(closer->shown.size(), 2);
    QCOMPARE(closer->shown[1].icon, QMessageBox::Warning);
    QCOMPARE(closer->shown[1].title, failureTitle(0));
    QCOMPARE(closer->shown[1].text, QStringLiteral("No client is connected: nothing was sent."));

    /* A client that comes afterwards is replied to again. */
    TcpPeer e;
    QVERIFY(e.connectTo(*server));
    QVERIFY(replyReachesOnly(rig, e, {&e}, "to e"));
    QVERIFY(e.end());
    rig.stop();
}

void TestNettrans::tcpStopWhileAClientIsConnected()
{
    Rig rig;
    rig.start();
    TcpPeer peer;
    QVERIFY(peer.connectTo(*rig.server()));
    rig.stop();
    // After the stop no Server child is left, yet the accepted socket lives on, as peer.accepted
    // shows below.
    QVERIFY(!rig.server());
    QVERIFY(rig.startEnabled());

    /* The connection stays open, but what it sends reaches nobody, also after a new start. */
    QCOMPARE(peer.client.state(), QAbstractSocket::ConnectedState);
    peer.client.write("late");
    QTest::qWait(QUIET_MS);
    rig.start();
    QVERIFY(rig.server());
    peer.client.write("later");
    QTest::qWait(QUIET_MS);
    // Neither write reached receivedData, neither before the restart nor after it.
    QVERIFY(rig.got.blocks.isEmpty());
    QVERIFY(!peer.accepted.isNull());
    rig.send("to nobody");
    // The send goes nowhere, not even to this older connection.
    QVERIFY(!peer.client.waitForReadyRead(QUIET_MS));

    /* Its end frees the socket although no server hears of it. */
    QVERIFY(peer.end());
    rig.stop();
}

void TestNettrans::nowhereToSendIsToldAndStopDoesNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("noPeer"); /* what a send says while listening with no peer */
    QTest::newRow("TCP") << 0 << "No client is connected: nothing was sent.";
    QTest::newRow("UDP") << 1 << "No sender is known yet: nothing was sent.";
}

/* Before a start, after a stop, and listening with no peer yet: each send says that nothing
 * was sent (one that names no bytes is refused without a word); a stop with nothing to stop
 * changes nothing. */
void TestNettrans::nowhereToSendIsToldAndStopDoesNothing()
{
    QFETCH(int, mode);
    QFETCH(QString, noPeer);
    const QString notRunning = QStringLiteral("The server is not running: nothing was sent.");
    Rig rig(mode);
    // Six sends go out, and exactly four of them must open a warning with the mode's title. Boxes
    // of any other kind or title are left out of the count, and the record is cleared first so
    // only this round's boxes count.
    auto pokeAll = [&] {
        closer->shown.clear();
        rig.send("x");
        rig.send("");
        rig.panel->sendData(nullptr, 4);
        rig.panel->sendData(nullptr, 0);
        QByteArray bytes("y");
        rig.panel->sendData(bytes.data(), -1);
        part<QPushButton>(*rig.panel, "pushButton_3")->click();
        QStringList told;
        for (const ShownBox &box : closer->shown) {
            if (box.icon == QMessageBox::Warning && box.title == failureTitle(mode))
                told << box.text;
        }
        return told;
    };
    QCOMPARE(pokeAll(), QStringList(4, notRunning));
    // A stop before any start leaves the start button enabled.
    rig.stop();
    QVERIFY(rig.startEnabled());

    rig.start();
    QVERIFY(!rig.startEnabled());
    QCOMPARE(pokeAll(), QStringList(4, noPeer));
    rig.stop();
    QVERIFY(rig.startEnabled());
    // A second stop in a row changes nothing.
    rig.stop();
    QCOMPARE(pokeAll(), QStringList(4, notRunning));
    QVERIFY(rig.startEnabled());
    QVERIFY(!rig.server());
    QVERIFY(!rig.udp());
    // No send in any round gave the receiver a block.
    QVERIFY(rig.got.blocks.isEmpty());
}

/* A stop with the mode box changed finds nothing of that kind and leaves the other. */
void TestNettrans::stopActsOnTheSelectedKindOnly()
{
    Rig rig(0);
    rig.start();
    QVERIFY(rig.server());
    rig.setMode(1);
    // With UDP selected, the stop finds no UDP socket, so the TCP server keeps listening and start
    // stays disabled.
    rig.stop();
    QVERIFY(rig.server() && rig.server()->isListening());
    QVERIFY(!rig.startEnabled());
    rig.send("x");
    rig.setMode(0);
    rig.stop();
    QVERIFY(!rig.server());
    QVERIFY(rig.startEnabled());
}

void TestNettrans::udpDatagramsPassOnAndRepliesGoToTheLastSender()
{
    Rig rig(1);
    rig.start();
    QVERIFY(!rig.startEnabled());
    // A UDP start opens no box, unlike a TCP start.
    QCOMPARE(closer->shown.size(), 0);
    QUdpSocket *socket = rig.udp();
    QVERIFY(socket);
    QCOMPARE(socket->state(), QAbstractSocket::BoundState);
    const quint16 port = socket->localPort();

    QUdpSocket a, b;
    QVERIFY(a.bind(QHostAddress::LocalHost, 0));
    QVERIFY(b.bind(QHostAddress::LocalHost, 0));
    a.writeDatagram("one", 3, QHostAddress::LocalHost, port);
    b.writeDatagram("two\0three", 9, QHostAddress::LocalHost, port);
    // An empty datagram is passed on as an empty block, so three blocks come in all.
    b.writeDatagram("", 0, QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.blocks.size(), 3, WAIT_MS);
    QCOMPARE(rig.got.blocks, (QList<QByteArray>{"one", QByteArray("two\0three", 9), QByteArray()}));
    // The box shows "two" alone, the bytes before the zero, and the empty datagram as an empty
    // last line.
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(), QStringLiteral("one\ntwo\n"), WAIT_MS);

    rig.send("reply");
    // b sent last (the empty datagram), so b gets the reply.
    QVERIFY(b.waitForReadyRead(WAIT_MS));
    QCOMPARE(b.receiveDatagram().data(), QByteArray("reply"));
    QVERIFY(!a.waitForReadyRead(QUIET_MS));

    /* The hidden send button sends the hidden box's text, to the last sender too. */
    part<QPushButton>(*rig.panel, "pushButton_3")->click();
    QVERIFY(b.waitForReadyRead(WAIT_MS));
    QCOMPARE(b.receiveDatagram().data(), QByteArray("one\ntwo\n"));

    a.writeDatagram("again", 5, QHostAddress::LocalHost, port);
    // a becomes the last sender once its new datagram has been read, which waiting on the block
    // count makes sure of.
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.blocks.size(), 4, WAIT_MS);
    rig.send("back");
    QVERIFY(a.waitForReadyRead(WAIT_MS));
    QCOMPARE(a.receiveDatagram().data(), QByteArray("back"));

    rig.stop();
    QVERIFY(!rig.udp());
    QVERIFY(rig.startEnabled());
    rig.send("after stop");
    QVERIFY(!a.waitForReadyRead(QUIET_MS));
}

/* A receiver slow enough for the socket to be read in turns: each sender's datagrams come
 * whole and in the order sent. Sent in rounds, so that the socket's buffer never overflows. */
void TestNettrans::udpSendersBehindASlowReceiverArriveWholeAndInOrder()
{
    // 10 senders × 5 datagrams per round × 6 rounds makes 300 datagrams, 50 of them per round.
    const int SENDERS = 10, ROUNDS = 6, EACH = 5;
    Rig rig(1);
    rig.start();
    QVERIFY(rig.udp());
    const quint16 port = rig.udp()->localPort();
    // The 200 µs sleep in every emission keeps the panel in its handler, so datagrams queue up and
    // are read in turns.
    QObject::connect(rig.panel, &nettrans::receivedData,
                     [](unsigned char *, int) { QThread::usleep(200); });
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back(new QUdpSocket);
        QVERIFY(senders.back()->bind(QHostAddress::LocalHost, 0));
    }
    for (int round = 0; round < ROUNDS; ++round) {
        for (int k = 0; k < EACH; ++k)
            for (int s = 0; s < SENDERS; ++s)
                senders[s]->writeDatagram(QByteArray::number(s) + ":" +
                                              QByteArray::number(round * EACH + k),
                                          QHostAddress::LocalHost, port);
        // Each round waits until all 50 of its datagrams have arrived, so no more than 50 are ever
        // queued at once.
        QTRY_COMPARE_WITH_TIMEOUT(rig.got.blocks.size(), (round + 1) * EACH * SENDERS, WAIT_MS);
    }
    // next[s] is the number expected next from sender s. For example, "3:7" must come only after
    // "3:0" to "3:6", and at the end each sender stands at 30.
    QList<int> next(SENDERS, 0);
    for (const QByteArray &d : rig.got.blocks) {
        QList<QByteArray> f = d.split(':');
        QCOMPARE(f.size(), 2);
        int s = f[0].toInt();
        QCOMPARE(f[1].toInt(), next[s]);
        ++next[s];
    }
    QCOMPARE(next, QList<int>(SENDERS, ROUNDS * EACH));
    rig.stop();
}

/* In the order read, each datagram's text up to its first zero byte; the lines of one pass
 * may come in one message. */
void TestNettrans::udpDebugOutputHasALineForEachDatagram()
{
    DebugLines debug;
    Rig rig(1);
    rig.start();
    QVERIFY(rig.udp());
    QUdpSocket peer;
    // The empty datagram must give a line with nothing after "is". The last datagram's non-ASCII
    // bytes are expected back as their Latin-1 characters.
    const QList<QByteArray> sent{"one", QByteArray("two\0three", 9), "", "\xe9t\xe9"};
    for (const QByteArray &d : sent)
        peer.writeDatagram(d, QHostAddress::LocalHost, rig.udp()->localPort());
    QTRY_COMPARE_WITH_TIMEOUT(rig.got.blocks.size(), int(sent.size()), WAIT_MS);
    QCOMPARE(DebugLines::lines().join(QLatin1Char('\n')),
             QString::fromLatin1("udp data is one\nudp data is two\nudp data is \n"
                                 "udp data is \xe9t\xe9"));
}

void TestNettrans::hiddenTextBoxIsBoundedAndCutAtTheBlock()
{
    Rig rig;
    /* A receiver may change the block in place; the box takes it as it is afterwards. */
    QObject::connect(rig.panel, &nettrans::receivedData, [](unsigned char *p, int n) {
        if (n > 0)
            p[0] = 'B';
    });
    auto pass = [&](char *p, int n) {
        // updateServer is reached by name through the meta-object and called at once, so blocks go
        // in without any socket.
        QVERIFY(QMetaObject::invokeMethod(rig.panel, "updateServer", Qt::DirectConnection,
                                          Q_ARG(char *, p), Q_ARG(int, n)));
    };
    const int max = nettrans::NET_TEXT_PARAGRAPHS_MAX;
    // 2*max+5 blocks go in. The box must keep only the last max of them, numbers max+5 to 2*max+4,
    // each with its first letter turned to 'B' by the receiver above.
    for (int i = 0; i < 2 * max + 5; ++i) {
        QByteArray block = "block " + QByteArray::number(i);
        pass(block.data(), int(block.size()));
    }
    QPlainTextEdit *box = part<QPlainTextEdit>(*rig.panel, "plainTextEdit");
    QTRY_COMPARE_WITH_TIMEOUT(box->blockCount(), max, WAIT_MS);
    QCOMPARE(box->document()->firstBlock().text(), QStringLiteral("Block %1").arg(max + 5));
    QCOMPARE(box->document()->lastBlock().text(), QStringLiteral("Block %1").arg(2 * max + 4));
    // Every block still reached the signal; only the box drops the old ones.
    QCOMPARE(rig.got.blocks.size(), 2 * max + 5);

    /* Exactly the block's bytes on the heap, no zero after them: the text stops at the end. */
    std::unique_ptr<char[]> bare(new char[3]{'x', 'y', 'z'});
    pass(bare.get(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(box->document()->lastBlock().text(), QStringLiteral("Byz"), WAIT_MS);
}

void TestNettrans::hiddenTextBoxKeepsTheLastBlocksWhateverTheirLines_data()
{
    QTest::addColumn<QByteArray>("lines"); /* the line ends of each block, around its number */
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR LF") << QByteArray("\r\n");
    QTest::newRow("CR") << QByteArray("\r");
    // Each row's string sits on both sides of the block's number, so this row gives 240 line ends
    // per block and the next gives 1000.
    QTest::newRow("many short lines") << QByteArray("OK\r\n").repeated(120);
    QTest::newRow("line ends only") << QByteArray("\n").repeated(500);
}

/* The bound counts blocks, not the lines within them; in the box's text each line end of a
 * block reads as one LF, CR LF included. */
void TestNettrans::hiddenTextBoxKeepsTheLastBlocksWhateverTheirLines()
{
    QFETCH(QByteArray, lines);
    Rig rig;
    const int max = nettrans::NET_TEXT_PARAGRAPHS_MAX;
    QStringList kept;
    // There are max+40 blocks, so the first 40 must be dropped.
    for (int i = 0; i < max + 40; ++i) {
        QByteArray block = lines + QByteArray::number(i) + lines;
        QVERIFY(QMetaObject::invokeMethod(rig.panel, "updateServer", Qt::DirectConnection,
                                          Q_ARG(char *, block.data()),
                                          Q_ARG(int, int(block.size()))));
        // The expected text of a block has CR LF and any lone CR each turned into LF. For example,
        // "\r\n7\r\n" reads "\n7\n".
        kept << QString::fromLatin1(block.replace("\r\n", "\n").replace('\r', '\n'));
    }
    kept = kept.mid(kept.size() - max);
    // One LF separates consecutive blocks, after each block's own line ends.
    QTRY_COMPARE_WITH_TIMEOUT(rig.text(), kept.join(QLatin1Char('\n')), WAIT_MS);
}

void TestNettrans::retranslationRestoresTheDefaults()
{
    // UDP mode and the typed port 1234 both differ from the defaults that the language change must
    // bring back.
    Rig rig(1, QStringLiteral("1234"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers at once, so the checks below already see the retranslated form.
    QApplication::sendEvent(rig.panel, &change);
    QCOMPARE(part<QLineEdit>(*rig.panel, "lineEdit_Port")->text(), QStringLiteral("3000"));
    QComboBox *mode = part<QComboBox>(*rig.panel, "comboBox_TCP");
    QCOMPARE(mode->count(), 2);
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(mode->currentText(), QStringLiteral("TCP"));
    QCOMPARE(part<QPushButton>(*rig.panel, "pushButton")->text(), QStringLiteral("开始监听"));
}

// QTEST_MAIN builds the QApplication that the widgets and the closer's timer need, then runs every
// private slot.
QTEST_MAIN(TestNettrans)
#include "test_nettrans.moc"
