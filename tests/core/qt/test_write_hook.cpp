/* The write hook: monitor text first, then the bytes, in order, from either thread, with the
   window as its monitor; nothing once the port is withdrawn. */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include "../../common/monitor_sink.h"
#include "../../common/pty_pair.h"
#include "at_core.h"
#include "at_port.h"
#include "serial_port.h"
#include "tele.h"

namespace {

const int WAIT_MS = 60000; /* generous bound for what must come */

} // namespace

class TestWriteHook : public QObject
{
    Q_OBJECT

private slots:
    void noPortWritesNothing();
    void withdrawnPortWritesNothing();
    void workerBlocksReachThePortInOrderAfterTheirMonitorText();
};

void TestWriteHook::noPortWritesNothing()
{
    tele w;
    AtLock lock;
    at_bind_port();
    at_attach_port(nullptr, &w);
    QSignalSpy spy(&w, &tele::atSended);
    QVERIFY(!at_serial_write("AT\r\n", 4));
    QCOMPARE(spy.count(), 0);
    at_detach_port();
}

/* Handed over, then withdrawn as a close does: no text is shown and nothing reaches the port
   that the close may delete next. */
void TestWriteHook::withdrawnPortWritesNothing()
{
    PtyPair pty;
    QVERIFY(pty.open());
    SerialPort port(QString::fromStdString(pty.slavePath));
    QVERIFY(port.open(QIODevice::ReadWrite));
    QStringList shown;
    FunctionSink sink;
    sink.show = [&](const QString &t) { shown << t; };
    {
        AtLock lock;
        at_bind_port();
        at_attach_port(&port, &sink);
        QVERIFY(at_serial_write("AT\r\n", 4));
        at_detach_port();
        QVERIFY(!at_serial_write("ATH\r\n", 5));
    }
    QCOMPARE(shown, QStringList{QStringLiteral("AT\r\n")});
    std::string received;
    QVERIFY(QTest::qWaitFor(
        [&] {
            pty.drainInto(received);
            return received.size() >= 4;
        },
        WAIT_MS));
    QTest::qWait(100);
    pty.drainInto(received);
    QCOMPARE(received, std::string("AT\r\n"));
}

void TestWriteHook::workerBlocksReachThePortInOrderAfterTheirMonitorText()
{
    PtyPair pty;
    QVERIFY(pty.open());
    tele w;
    SerialPort port(QString::fromStdString(pty.slavePath));
    QVERIFY(port.open(QIODevice::ReadWrite));
    {
        AtLock lock;
        at_bind_port();
        at_attach_port(&port, &w);
    }
    QVERIFY(at_write_hook == &at_serial_write);

    qint64 written = 0;
    connect(port.device(), &QSerialPort::bytesWritten, this, [&](qint64 n) { written += n; });

    /* For each monitor text: the bytes already written when it was shown. */
    QStringList texts;
    QList<qint64> writtenAtText;
    connect(&w, &tele::atSended, this, [&](const QString &t) {
        texts << t;
        writtenAtText << written;
    });

    const int count = 200;
    std::string expected;
    QList<qint64> offsets;
    for (int i = 0; i < count; ++i) {
        std::string block = "AT+TEST=" + std::to_string(i) + "\r\n";
        if (i % 7 == 0)
            block += std::string("\0\xff", 2); /* zero and high bytes pass unchanged */
        offsets << (qint64)expected.size();
        expected += block;
    }
    std::thread worker([&] {
        size_t pos = 0;
        for (int i = 0; i < count; ++i) {
            size_t end = i + 1 < count ? (size_t)offsets[i + 1] : expected.size();
            AtLock lock;
            QVERIFY(at_serial_write(expected.data() + pos, (int)(end - pos)));
            pos = end;
        }
    });
    worker.join();

    /* A block from the window thread goes out behind the queued ones; its monitor text is
       shown at once, ahead of the queued texts of the other thread. */
    const std::string last = "ATH\r\n";
    {
        AtLock lock;
        QVERIFY(at_serial_write(last.data(), (int)last.size()));
    }
    expected += last;
    QCOMPARE(texts, QStringList{QStringLiteral("ATH\r\n")});

    std::string received;
    QElapsedTimer clock;
    clock.start();
    while (received.size() < expected.size() && clock.elapsed() < WAIT_MS) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        pty.drainInto(received);
    }
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);

    QTRY_COMPARE_WITH_TIMEOUT(texts.size(), count + 1, WAIT_MS);
    for (int i = 0; i < count; ++i) {
        size_t end = i + 1 < count ? (size_t)offsets[i + 1] : expected.size() - last.size();
        QCOMPARE(texts[i + 1].toLatin1(),
                 QByteArray(expected.data() + offsets[i], end - offsets[i]));
        QVERIFY2(writtenAtText[i + 1] <= offsets[i], "a block was written before its monitor text");
    }
    AtLock lock;
    at_detach_port();
}

QTEST_MAIN(TestWriteHook)
#include "test_write_hook.moc"
