/* The serial link end to end: the real window and its real worker thread against the
   simulated module on a pseudo-terminal. Every message box is closed by the test. */
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <poll.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/box_closer.h"
#include "../common/debug_lines.h"
#include "../common/pty_pair.h"
#include "at_engine.h"
#include "at_port.h"
#include "capture.h"
#include "serial_port.h"
#include "sim_module.h"
#include "tele.h"
#include "widget.h"

namespace {

const int kSetUpMs = 60000; /* generous bound for the whole set-up, or an answer, to come */
const int kQuietMs = 300;   /* how long "nothing more happens" is watched */
/* The pause inside an answer split in two: a hundred of the window's 10 ms polls, so that a
   loaded machine still reads the first part on its own. */
const int kPauseMs = 1000;

const char *const kSetUp[] = {"AT",        "AT+CSCS=\"UCS2\"", "AT+CNMI=2,2,0,1",
                              "AT+CMGF=0", "AT+CLIP=1",        "AT+CSCA?"};
const int kSetUpCount = (int)(sizeof kSetUp / sizeof kSetUp[0]);

/* One entry of the monitor: sent or received, and its text without line ends. */
struct Entry
{
    bool sent;
    QString text;
    bool operator==(const Entry &o) const { return sent == o.sent && text == o.text; }
};

QString withoutLineEnds(QString s)
{
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QChar::ParagraphSeparator);
    return s;
}

bool setUpRan(const SimModule &sim, size_t from = 0);

/* The window with the simulated module at hand. */
struct Rig
{
    SimModule sim;
    bool started = sim.start();
    /* the threads the sent lines were emitted from, in order; ahead of the window, so that
       they outlive its worker, which may still send while the rig goes */
    QMutex senderLock;
    QList<QPointer<QThread>> senders;
    std::unique_ptr<tele> w{new tele};
    BoxCloser boxes;

    Rig()
    {
        QObject::connect(
            w.get(), &tele::atSended, w.get(),
            [this](const QString &) {
                QMutexLocker locker(&senderLock);
                senders.append(QPointer<QThread>(QThread::currentThread()));
            },
            Qt::DirectConnection);
    }

    template <typename T> T *child(const char *name) const
    {
        return w->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *openButton() const { return child<QPushButton>("openButton"); }
    QPushButton *closeButton() const { return child<QPushButton>("closeButton"); }
    QComboBox *portBox() const { return child<QComboBox>("portNameComboBox"); }
    QComboBox *baudBox() const { return child<QComboBox>("baudRateComboBox"); }
    QTabWidget *tabs() const { return child<QTabWidget>("tabWidget"); }
    QTextBrowser *monitor() const { return child<QTextBrowser>("textBrowser"); }
    QLabel *keypadDisplay() const { return w->findChild<Widget *>()->findChild<QLabel *>("label"); }

    /* Types the path into the port box and presses the open button; returns once the box
       that it shows has been closed. */
    void openPath(const QString &path)
    {
        portBox()->setEditText(path);
        openButton()->click();
    }
    void open() { openPath(QString::fromStdString(sim.slavePath())); }
    /* Opens the module and waits for the set-up to end. */
    bool openUntilSetUp()
    {
        open();
        return isOpenState() && QTest::qWaitFor([this] { return setUpRan(sim); }, kSetUpMs);
    }

    bool isOpenState() const
    {
        return !openButton()->isEnabled() && closeButton()->isEnabled() &&
               !portBox()->isEnabled() && !baudBox()->isEnabled() && tabs()->isEnabled();
    }
    bool isClosedState() const
    {
        return openButton()->isEnabled() && !closeButton()->isEnabled() && portBox()->isEnabled() &&
               baudBox()->isEnabled() && !tabs()->isEnabled();
    }

    /* The monitor's entries from the paragraph index `from` on; a response that came in more
       than one read is joined into one entry. */
    QList<Entry> entries(int from = 0) const
    {
        static const QString sentMark = QStringLiteral("[AT SENDED:]");
        static const QString readMark = QStringLiteral("[AT RESPONSED:]");
        QList<Entry> list;
        const QStringList paragraphs = monitor()->toPlainText().split(QChar::LineFeed);
        for (int i = from; i < paragraphs.size(); ++i) {
            const QString &p = paragraphs[i];
            if (p.startsWith(sentMark)) {
                list.append({true, withoutLineEnds(p.mid(sentMark.size()))});
            } else if (p.startsWith(readMark)) {
                const QString text = withoutLineEnds(p.mid(readMark.size()));
                if (!list.isEmpty() && !list.last().sent)
                    list.last().text += text;
                else
                    list.append({false, text});
            } else if (!list.isEmpty()) {
                list.last().text += withoutLineEnds(p);
            }
        }
        return list;
    }
    /* in the unit entries() counts from: the lines of the plain text */
    int paragraphCount() const { return monitor()->toPlainText().split(QChar::LineFeed).size(); }

    int senderCount()
    {
        QMutexLocker locker(&senderLock);
        return senders.size();
    }
    QPointer<QThread> lastSender()
    {
        QMutexLocker locker(&senderLock);
        return senders.isEmpty() ? QPointer<QThread>() : senders.last();
    }
};

/* The set-up and the default module's answers as the monitor shows them. */
QList<Entry> setUpDialogue()
{
    const QString sca = QStringLiteral("+CSCA: \"%1\",145").arg(SimModule::kDefaultScaUcs2);
    QList<Entry> list;
    for (int i = 0; i < kSetUpCount; ++i) {
        list.append({true, QString::fromLatin1(kSetUp[i])});
        list.append({false, i == kSetUpCount - 1 ? sca + "OK" : QStringLiteral("OK")});
    }
    return list;
}

std::vector<std::string> commandsFrom(const SimModule &sim, size_t from)
{
    std::vector<std::string> all = sim.commands();
    if (from >= all.size())
        return {};
    return std::vector<std::string>(all.begin() + (long)from, all.end());
}

/* The module got the set-up's lines from its command `from` on and the set-up has ended. */
bool setUpRan(const SimModule &sim, size_t from)
{
    if (commandsFrom(sim, from).size() < (size_t)kSetUpCount)
        return false;
    AtLock lock;
    return task_init == 0 && at_waiting == 0;
}

std::vector<std::string> setUpCommands()
{
    return std::vector<std::string>(kSetUp, kSetUp + kSetUpCount);
}

/* Numbered lines, `size` bytes in all, so that a lost, doubled or reordered part shows. */
std::string numberedLines(size_t size)
{
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "line " + std::to_string(i) + " of the burst\r\n";
    text.resize(size);
    return text;
}

/* Writes all of `bytes` to the master side from a thread of its own, waiting whenever the
   line is full; stops when destroyed, or after kWriteMs. */
struct MasterWriter
{
    static const int kWriteMs = 30000;
    std::atomic<size_t> written{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    MasterWriter(int master, const std::string &bytes)
        : thread([this, master, &bytes] {
              QElapsedTimer clock;
              clock.start();
              while (!stop && written < bytes.size() && clock.elapsed() < kWriteMs) {
                  pollfd p = {master, POLLOUT, 0};
                  if (::poll(&p, 1, 10) <= 0)
                      continue;
                  const ssize_t n = ::write(master, bytes.data() + written, bytes.size() - written);
                  if (n > 0)
                      written += (size_t)n;
              }
          })
    {
    }
    ~MasterWriter()
    {
        stop = true;
        thread.join();
    }
};

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void openRunsTheSetUpInTheMonitor();
    void lineSettings_data();
    void lineSettings();
    void closeAndOpenAgain();
    void closeWhileACommandWaits();
    void failedOpenChangesNothing();
    void callerNumberReachesTheKeypad();
    void moduleTextShownAsItCame();
    void moduleGoneClosesTheLink();
    void moduleGoneWhileTheBoxShows();
    void windowClosedWithThePortOpen();
    void readTakesWhatHasArrived();
    void burstBeyondTheReadBufferIsHeldBack();
    void burstThroughTheWindowArrivesWhole();
    void splitAnswerCompletesItsStep_data();
    void splitAnswerCompletesItsStep();
};

void TestLink::init()
{
    AtLock lock;
    core_reset_for_test();
}

/* The box first, with nothing sent and the tabs still disabled; then the set-up line by line,
   each line followed by its answer. */
void TestLink::openRunsTheSetUpInTheMonitor()
{
    Rig rig;
    QVERIFY(rig.started);
    bool tabsDuringBox = true;
    size_t receivedDuringBox = 1;
    rig.boxes.onShown = [&] {
        tabsDuringBox = rig.tabs()->isEnabled();
        QTest::qWait(150); /* the poll and the event loop run meanwhile */
        receivedDuringBox = rig.sim.receivedSize();
    };
    QVERIFY(rig.isClosedState());
    rig.open();

    QCOMPARE(rig.boxes.shown.size(), 1);
    QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("串口打开"));
    QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("打开成功！"));
    QVERIFY(!tabsDuringBox);
    QCOMPARE(receivedDuringBox, (size_t)0);
    QVERIFY(rig.isOpenState());
    QVERIFY(rig.w->serialPort != nullptr && rig.w->serialPort->isOpen());

    QTRY_VERIFY_WITH_TIMEOUT(setUpRan(rig.sim), kSetUpMs);
    QCOMPARE(rig.sim.commands(), setUpCommands());
    QTRY_COMPARE_WITH_TIMEOUT(rig.entries(), setUpDialogue(), kSetUpMs);
    QCOMPARE(QByteArray::fromStdString(rig.sim.received().substr(0, 4)), QByteArray("AT\r\n"));
    QVERIFY(rig.lastSender() != nullptr && rig.lastSender() != QThread::currentThread());
    QCOMPARE(rig.monitor()->textCursor().position(),
             rig.monitor()->document()->characterCount() - 1);
}

void TestLink::lineSettings_data()
{
    QTest::addColumn<QString>("baudText");
    QTest::addColumn<int>("baud");
    QTest::newRow("115200") << "115200" << 115200;
    QTest::newRow("38400") << "38400" << 38400;
    QTest::newRow("9600") << "9600" << 9600;
}

void TestLink::lineSettings()
{
    QFETCH(QString, baudText);
    QFETCH(int, baud);
    Rig rig;
    QVERIFY(rig.started);
    rig.baudBox()->setCurrentIndex(rig.baudBox()->findText(baudText));
    QCOMPARE(rig.baudBox()->currentText(), baudText);
    rig.open();
    QVERIFY(rig.isOpenState());
    QSerialPort *port = rig.w->serialPort->device();
    QCOMPARE(port->baudRate(), baud);
    QCOMPARE(port->dataBits(), QSerialPort::Data8);
    QCOMPARE(port->parity(), QSerialPort::NoParity);
    QCOMPARE(port->stopBits(), QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
    QCOMPARE(rig.w->serialPort->timeout(), 100);
}

/* A new port object and a new worker; the set-up runs again from "AT". */
void TestLink::closeAndOpenAgain()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QTRY_COMPARE_WITH_TIMEOUT(rig.entries(), setUpDialogue(), kSetUpMs);
    QPointer<SerialPort> firstPort = rig.w->serialPort;
    QPointer<QThread> firstWorker = rig.lastSender();
    QVERIFY(firstWorker != nullptr);

    rig.closeButton()->click();
    QVERIFY(rig.isClosedState());
    QVERIFY(rig.w->serialPort == nullptr);
    QVERIFY(firstPort.isNull());
    QVERIFY(firstWorker.isNull()); /* ended and deleted */
    rig.sim.discardUnread();
    const int sentBefore = rig.senderCount();
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.senderCount(), sentBefore); /* nothing sends while closed */

    const size_t commandsBefore = rig.sim.commands().size();
    const int paragraphsBefore = rig.paragraphCount();
    rig.open();
    QCOMPARE(rig.boxes.shown.size(), 2);
    QVERIFY(rig.isOpenState());
    QVERIFY(rig.w->serialPort != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(setUpRan(rig.sim, commandsBefore), kSetUpMs);
    QCOMPARE(commandsFrom(rig.sim, commandsBefore), setUpCommands());
    QTRY_COMPARE_WITH_TIMEOUT(rig.entries(paragraphsBefore), setUpDialogue(), kSetUpMs);
    QPointer<QThread> secondWorker = rig.lastSender();
    QVERIFY(secondWorker != nullptr && secondWorker != QThread::currentThread());
}

/* Closed while "AT" waits for an answer that never comes: the next opening sends its set-up
   rather than waiting out the old line's command, whose timeout would drop the set-up. */
void TestLink::closeWhileACommandWaits()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.setSilent(true);
    rig.open();
    QVERIFY(
        rig.sim.waitForReceived("AT\r\n", kSetUpMs, 0, [] { QCoreApplication::processEvents(); }));
    rig.closeButton()->click();
    QVERIFY(rig.isClosedState());
    rig.sim.discardUnread();
    rig.sim.setSilent(false);

    const size_t commandsBefore = rig.sim.commands().size();
    rig.open();
    QTRY_VERIFY_WITH_TIMEOUT(setUpRan(rig.sim, commandsBefore), kSetUpMs);
    QCOMPARE(commandsFrom(rig.sim, commandsBefore), setUpCommands());
}

/* A missing device: the failure box and nothing else; the same window then opens a real one. */
void TestLink::failedOpenChangesNothing()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.openPath(QStringLiteral("/dev/pts/no-such-terminal"));
    QCOMPARE(rig.boxes.shown.size(), 1);
    QCOMPARE(rig.boxes.shown[0].title, QStringLiteral("串口打开"));
    QCOMPARE(rig.boxes.shown[0].text, QStringLiteral("打开失败！"));
    QVERIFY(rig.isClosedState());
    QVERIFY(rig.w->serialPort == nullptr || !rig.w->serialPort->isOpen());
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.senderCount(), 0);
    QVERIFY(rig.monitor()->toPlainText().isEmpty());

    rig.open();
    QCOMPARE(rig.boxes.shown.size(), 2);
    QCOMPARE(rig.boxes.shown[1].text, QStringLiteral("打开成功！"));
    QVERIFY(rig.isOpenState());
    QTRY_VERIFY_WITH_TIMEOUT(setUpRan(rig.sim), kSetUpMs);
}

/* Once whole, once split over two reads of the port (the pause is longer than its timeout). */
void TestLink::callerNumberReachesTheKeypad()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QLabel *display = rig.keypadDisplay();
    QVERIFY(display != nullptr);

    rig.sim.sendRing();
    rig.sim.sendClip("13912345678");
    QTRY_COMPARE_WITH_TIMEOUT(display->text(), QStringLiteral("13912345678"), kSetUpMs);

    rig.sim.splitNextAnswer(12, kPauseMs);
    rig.sim.sendClip("+8613800000001");
    QTRY_COMPARE_WITH_TIMEOUT(display->text(), QStringLiteral("+8613800000001"), kSetUpMs);
    bool firstPartAlone = false;
    for (const QString &p : rig.monitor()->toPlainText().split(QChar::LineFeed))
        firstPartAlone = firstPartAlone || withoutLineEnds(p) == QStringLiteral("+CLIP: \"+8");
    QVERIFY(firstPartAlone);
}

/* Markup characters and bytes above 0x7F are shown as the Latin-1 text they are, also at the
   start of a read; the debug output gets the entry in quotes. */
void TestLink::moduleTextShownAsItCame()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QTest::qWait(kQuietMs); /* the last answer read, so that the next read starts with "<" */
    DebugLines debug;
    rig.sim.sendRaw("<b>bold</b> &lt;i&gt; \xE9\xFF\r\n");
    const QString text = QStringLiteral("<b>bold</b> &lt;i&gt; ") + QChar(0xE9) + QChar(0xFF);
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor()->toPlainText().contains(text), kSetUpMs);
    QVERIFY(debug.lines().contains(QStringLiteral("\"[AT RESPONSED:]<b>bold</b> &lt;i&gt; "
                                                  "\u00E9\u00FF\\r\\n\\r\\n\"")));
}

/* The module closes its end: the window is back in its closed state without a busy loop and
   opens another module. */
void TestLink::moduleGoneClosesTheLink()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QPointer<SerialPort> lostPort = rig.w->serialPort;
    QPointer<QThread> worker = rig.lastSender();

    rig.sim.closeEnd();
    QTRY_VERIFY_WITH_TIMEOUT(rig.isClosedState(), kSetUpMs);
    QVERIFY(rig.sim.isClosed());
    QVERIFY(rig.w->serialPort == nullptr);
    QVERIFY(lostPort.isNull());
    QVERIFY(worker.isNull());
    QCOMPARE(rig.boxes.shown.size(), 2); /* opened, then gone */

    /* process time, not wall time: a spinning loop would use about all of it */
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    const double wall = clock.elapsed() / 1000.0;
    QVERIFY2(cpuUsed < wall / 2,
             qPrintable(QString("%1 s of processor time in %2 s").arg(cpuUsed).arg(wall)));

    SimModule next;
    QVERIFY(next.start());
    rig.openPath(QString::fromStdString(next.slavePath()));
    QVERIFY(rig.isOpenState());
    QTRY_VERIFY_WITH_TIMEOUT(setUpRan(next), kSetUpMs);
    QCOMPARE(next.commands(), setUpCommands());
    rig.closeButton()->click();
}

/* Gone before the worker starts: no worker is started and the window stays closed. */
void TestLink::moduleGoneWhileTheBoxShows()
{
    Rig rig;
    QVERIFY(rig.started);
    bool noticed = false;
    rig.boxes.onShown = [&] {
        if (rig.boxes.shown.size() > 1)
            return; /* the box that tells the loss */
        rig.sim.closeEnd();
        noticed = QTest::qWaitFor(
            [&] { return rig.w->serialPort != nullptr && rig.w->serialPort->isLost(); }, kSetUpMs);
    };
    rig.open();
    QVERIFY(noticed);
    QCOMPARE(rig.boxes.shown.size(), 2);
    QVERIFY(rig.isClosedState());
    QVERIFY(rig.w->serialPort == nullptr);
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.senderCount(), 0);
}

/* The window goes while its worker runs: the worker is stopped first and sends nothing more. */
void TestLink::windowClosedWithThePortOpen()
{
    Rig rig;
    QVERIFY(rig.started);
    rig.open();
    QVERIFY(
        rig.sim.waitForReceived("AT\r\n", kSetUpMs, 0, [] { QCoreApplication::processEvents(); }));
    QPointer<QThread> worker = rig.lastSender();
    QVERIFY(worker != nullptr);
    rig.w->close();
    rig.w.reset();
    QVERIFY(worker.isNull());
    {
        AtLock lock; /* the hook let go of the deleted window and port */
        QVERIFY(!at_serial_write("AT\r\n", 4));
    }
    const size_t received = rig.sim.receivedSize();
    QTest::qWait(kQuietMs);
    QCOMPARE(rig.sim.receivedSize(), received);
}

/* Bytes that reach the line while a read runs are left for the next read. */
void TestLink::readTakesWhatHasArrived()
{
    PtyPair pty;
    QVERIFY(pty.open());
    SerialPort port(QString::fromStdString(pty.slavePath));
    QVERIFY(port.open(QIODevice::ReadWrite));
    QCOMPARE(::write(pty.master, "first", 5), (ssize_t)5);
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), (qint64)5, kSetUpMs);
    QCOMPARE(::write(pty.master, "second", 6), (ssize_t)6);

    char block[AT_RX_BUF_SIZE];
    QCOMPARE(port.read(block, sizeof block), (qint64)5);
    QCOMPARE(QByteArray(block, 5), QByteArray("first"));
    QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), (qint64)6, kSetUpMs);
    QCOMPARE(port.read(block, sizeof block), (qint64)6);
    QCOMPARE(QByteArray(block, 6), QByteArray("second"));
}

/* While nobody reads, the port takes no more than its read buffer and the writer waits; read
   on, everything comes whole and in order. */
void TestLink::burstBeyondTheReadBufferIsHeldBack()
{
    PtyPair pty;
    QVERIFY(pty.open());
    SerialPort port(QString::fromStdString(pty.slavePath));
    QVERIFY(port.open(QIODevice::ReadWrite));
    const std::string burst = numberedLines(16 * SerialPort::READ_BUFFER_SIZE);
    MasterWriter writer(pty.master, burst);

    QElapsedTimer clock;
    clock.start();
    qint64 held = 0;
    while ((held == 0 || clock.elapsed() < 500) && clock.elapsed() < kSetUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        held = qMax(held, port.bytesAvailable());
    }
    QVERIFY2(held <= SerialPort::READ_BUFFER_SIZE, qPrintable(QString::number(held)));
    QVERIFY(held > 0);
    QVERIFY(writer.written < burst.size());

    std::string received;
    char block[AT_RX_BUF_SIZE];
    clock.restart();
    while (received.size() < burst.size() && clock.elapsed() < kSetUpMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 n = port.read(block, sizeof block);
        if (n > 0)
            received.append(block, (size_t)n);
    }
    QCOMPARE(received.size(), burst.size());
    QVERIFY(received == burst);
}

/* A burst many times the read buffer, through the poll into the monitor: whole, in order,
   with the port's buffer bounded all along. */
void TestLink::burstThroughTheWindowArrivesWhole()
{
    Rig rig;
    QVERIFY(rig.started);
    QVERIFY(rig.openUntilSetUp());
    QTest::qWait(kQuietMs);
    DebugLines debug; /* one line a read: kept out of the test's output */
    const std::string burst = numberedLines(4 * SerialPort::READ_BUFFER_SIZE);
    const QString shown = withoutLineEnds(QString::fromStdString(burst));
    qint64 held = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this,
            [&] { held = qMax(held, rig.w->serialPort->bytesAvailable()); });
    /* the burst's reads join the last received entry, the set-up's last answer */
    const QList<Entry> before = rig.entries();
    QVERIFY(!before.isEmpty());
    const Entry whole{false, (before.last().sent ? QString() : before.last().text) + shown};
    watch.start(1);
    rig.sim.sendRaw(burst);
    QTRY_VERIFY_WITH_TIMEOUT(rig.entries().last().text.size() >= whole.text.size(), kSetUpMs);
    watch.stop();
    QCOMPARE(rig.entries().last(), whole);
    QVERIFY2(held <= SerialPort::READ_BUFFER_SIZE, qPrintable(QString::number(held)));
}

void TestLink::splitAnswerCompletesItsStep_data()
{
    QTest::addColumn<int>("firstBytes");
    QTest::newRow("inside the keyword") << 3;
    QTest::newRow("before the line end") << 4;
    QTest::newRow("between CR and LF") << 5;
}

/* The answer to "AT" comes in two writes, the first taken by a read of its own: the step is
   completed once, so the set-up runs through without a repeat. */
void TestLink::splitAnswerCompletesItsStep()
{
    QFETCH(int, firstBytes);
    Rig rig;
    QVERIFY(rig.started);
    rig.sim.splitNextAnswer((size_t)firstBytes, kPauseMs);
    QVERIFY(rig.openUntilSetUp());
    QCOMPARE(rig.sim.commands(), setUpCommands());
    QTRY_COMPARE_WITH_TIMEOUT(rig.entries(), setUpDialogue(), kSetUpMs);
    QString first = QStringLiteral("\r\nOK\r\n").left(firstBytes) + QStringLiteral("\r\n");
    first.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    first.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QVERIFY(rig.monitor()->toPlainText().contains("[AT SENDED:]AT\n\n[AT RESPONSED:]" + first +
                                                  "\n[AT "));
}

QTEST_MAIN(TestLink)
#include "test_link.moc"
