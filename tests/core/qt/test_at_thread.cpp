/* The real worker thread against a module played by the test on a pseudo-terminal: the pass
   period, the first tick and a clean stop. */
#include <QElapsedTimer>
#include <QTest>

#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../common/monitor_sink.h"
#include "../../common/pty_pair.h"
#include "../capture.h"
#include "at_engine.h"
#include "at_port.h"
#include "at_thread.h"
#include "serial_port.h"

/* A port open on a pseudo-terminal whose other side the test plays, handed to the write hook
   with a monitor of the test's: the host with no window. */
struct Link
{
    PtyPair pty;
    FunctionSink monitor;
    std::unique_ptr<SerialPort> port;

    bool open()
    {
        if (!pty.open())
            return false;
        port = std::make_unique<SerialPort>(QString::fromStdString(pty.slavePath));
        if (!port->open(QIODevice::ReadWrite))
            return false;
        AtLock lock;
        at_attach_port(port.get(), &monitor);
        return true;
    }

    ~Link()
    {
        AtLock lock;
        at_detach_port();
    }
};

namespace {

const int WAIT_MS = 60000; /* generous bound for what must come */

} // namespace

class TestAtThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void setUpAtOneStepAPass();
    void firstTickAfterTheTenthPassAndACleanStop();

private:
    /* Appends an answer and scans it, as the window's serial poll does. */
    static void answer(const std::string &bytes)
    {
        AtLock lock;
        size_t n = bytes.size();
        if (n > (size_t)at_rx_room())
            n = (size_t)at_rx_room();
        memcpy(at_rx_buf + *at_rx_fill, bytes.data(), n);
        *at_rx_fill += (int32_t)n;
        *at_rx_len += (uint32_t)n;
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
    }

    template <typename T> static T locked(const T &value)
    {
        AtLock lock;
        return value;
    }
};

void TestAtThread::init()
{
    AtLock lock;
    core_reset_for_test();
}

void TestAtThread::setUpAtOneStepAPass()
{
    Link link;
    QVERIFY(link.open());
    PtyPair &pty = link.pty;
    /* Each line is stamped where the worker writes it, in the worker's thread, and each answer
       where this thread gives it, so that the gaps are the worker's passes and not the delays
       of this thread in draining the terminal. */
    QElapsedTimer clock;
    std::mutex stampLock;
    QStringList shown;
    std::vector<qint64> writtenAt, answeredAt;
    link.monitor.show = [&](const QString &t) {
        std::lock_guard<std::mutex> hold(stampLock);
        shown << t;
        writtenAt.push_back(clock.elapsed());
    };

    struct Step
    {
        const char *line;
        const char *reply;
    } script[] = {
        {"AT\r\n", "\r\nOK\r\n"},
        {"AT+CSCS=\"UCS2\"\r\n", "\r\nOK\r\n"},
        {"AT+CNMI=2,2,0,1\r\n", "\r\nOK\r\n"},
        {"AT+CMGF=0\r\n", "\r\nOK\r\n"},
        {"AT+CLIP=1\r\n", "\r\nOK\r\n"},
        {"AT+CSCA?\r\n", "\r\n+CSCA: \"002B0031003200330034\",145\r\n\r\nOK\r\n"},
    };
    const int steps = (int)(sizeof script / sizeof script[0]);

    AtThread worker;
    QCOMPARE(worker.tickCount, 0);
    clock.start();
    worker.start();
    std::string received, expected;
    int step = 0;
    while (step < steps && clock.elapsed() < WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pty.drainInto(received);
        if (received.size() >= expected.size() + strlen(script[step].line)) {
            expected += script[step].line;
            QCOMPARE(QByteArray::fromStdString(received), QByteArray::fromStdString(expected));
            answeredAt.push_back(clock.elapsed());
            answer(script[step].reply);
            step++;
        }
    }
    QCOMPARE(step, steps);
    QTRY_COMPARE_WITH_TIMEOUT(locked(task_init), (uint8_t)0, WAIT_MS);
    worker.requestInterruption();
    QVERIFY(worker.wait(WAIT_MS));

    /* Each line goes out in a pass of its own, soon after the answer to the one before. A
       pass never comes early, so the lower bound holds on any machine; the upper one leaves a
       loaded machine several passes of delay. */
    std::lock_guard<std::mutex> hold(stampLock);
    QCOMPARE((int)writtenAt.size(), steps);
    for (int i = 1; i < steps; ++i) {
        const qint64 gap = writtenAt[i] - writtenAt[i - 1];
        const qint64 afterAnswer = writtenAt[i] - answeredAt[i - 1];
        qInfo("line %d: %lld ms after the one before, %lld ms after its answer", i, (long long)gap,
              (long long)afterAnswer);
        QVERIFY2(gap >= AT_PASS_MS * 8 / 10,
                 qPrintable(QString("line %1 came %2 ms after the one before").arg(i).arg(gap)));
        QVERIFY2(
            afterAnswer >= 0 && afterAnswer < AT_PASS_MS * 5,
            qPrintable(
                QString("line %1 came %2 ms after the answer before it").arg(i).arg(afterAnswer)));
    }
    QCOMPARE(QByteArray(sms_pdu_rec.sca), QByteArray("1234"));
    QCOMPARE(shown.size(), steps);
    for (int i = 0; i < steps; ++i)
        QCOMPARE(shown[i].toLatin1(), QByteArray(script[i].line));
}

void TestAtThread::firstTickAfterTheTenthPassAndACleanStop()
{
    Link link;
    QVERIFY(link.open());
    PtyPair &pty = link.pty;

    AtThread worker;
    QElapsedTimer clock;
    /* stamped in the worker as it writes; the tick is seen here at its time or later */
    std::atomic<qint64> sentAt{-1};
    link.monitor.show = [&](const QString &) { sentAt = clock.elapsed(); };
    clock.start();
    worker.start();
    /* "AT" goes out in the first pass and is never answered; the tick counts it down. */
    std::string received;
    qint64 tickAt = -1;
    while (tickAt < 0 && clock.elapsed() < WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (locked(at_ticks) == 4)
            tickAt = clock.elapsed();
    }
    pty.drainInto(received);
    QCOMPARE(QByteArray::fromStdString(received), QByteArray("AT\r\n"));
    QVERIFY(sentAt >= 0 && tickAt >= 0);
    const qint64 firstTick = tickAt - sentAt;
    /* ten passes, none of which comes early; a loaded machine may stretch them */
    QVERIFY2(firstTick >= AT_PASS_MS * AT_PASSES_PER_TICK * 9 / 10 &&
                 firstTick < AT_PASS_MS * AT_PASSES_PER_TICK * 3,
             qPrintable(QString("first tick %1 ms after the first pass").arg(firstTick)));

    QElapsedTimer stop;
    stop.start();
    worker.requestInterruption();
    QVERIFY(worker.wait(WAIT_MS));
    const qint64 stopped = stop.elapsed();
    qInfo("first tick %lld ms after the first pass, stopped %lld ms after the request",
          (long long)firstTick, (long long)stopped);
    /* within the pass under way: one sleep, however loaded the machine */
    QVERIFY2(stopped < AT_PASS_MS * 10, qPrintable(QString("stopped after %1 ms").arg(stopped)));
    QVERIFY(worker.isFinished());

    /* Stopped between passes: the state is whole and nothing more is written. */
    QCOMPARE(at_waiting, (uint8_t)1);
    QCOMPARE(at_expect, (int32_t)EXPECT_AT);
    QCOMPARE(task_init, (uint8_t)1);
    QCOMPARE(at_task_step[AT_TASK_INIT], (uint8_t)1);
    QTest::qWait(AT_PASS_MS * 3);
    pty.drainInto(received);
    QCOMPARE(QByteArray::fromStdString(received), QByteArray("AT\r\n"));
}

QTEST_MAIN(TestAtThread)
#include "test_at_thread.moc"
