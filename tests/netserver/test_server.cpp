/* The TCP listener and its client sockets, over real connections on 127.0.0.1. */
#include <QPointer>
#include <QTcpSocket>
#include <QTest>

#include "server.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

const int WAIT_MS = 5000;

/* Everything updateServer passed on, block by block. */
struct Blocks
{
    QList<int> lengths;
    QByteArray bytes;
    bool allTerminated = true;

    void watch(Server &server)
    {
        QObject::connect(&server, &Server::updateServer, [this](char *p, int n) {
            lengths << n;
            bytes.append(p, n);
            allTerminated = allTerminated && p[n] == 0;
        });
    }
};

QByteArray pattern(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 % 256); /* zero bytes included */
    return b;
}

/* One client with the server-side socket that accepted it. */
struct Peer
{
    QTcpSocket client;
    QPointer<TcpClientSocket> accepted;
};

bool connectPeer(Server &server, Peer &peer)
{
    TcpClientSocket *before = server.lastClient;
    peer.client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!QTest::qWaitFor([&] { return server.lastClient && server.lastClient != before; }, WAIT_MS))
        return false;
    peer.accepted = server.lastClient;
    return peer.client.waitForConnected(WAIT_MS);
}

/* Closes the client and waits until the ended server-side socket is destroyed. */
bool endPeer(Peer &peer)
{
    peer.client.disconnectFromHost();
    return QTest::qWaitFor([&] { return peer.accepted.isNull(); }, WAIT_MS);
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void burstLeavesInBlocksOfAtMost1023_data();
    void burstLeavesInBlocksOfAtMost1023();
    void largeBurstArrivesWholeAndInOrder();
    void repliesReachOnlyTheLastClient();
    void disconnectsRemoveTheRightEntryAndFreeTheSocket();
    void refusedConnectionIsNotListed();
};

void TestServer::burstLeavesInBlocksOfAtMost1023_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("blocks");
    QTest::newRow("1") << 1 << QList<int>{1};
    QTest::newRow("1023") << 1023 << QList<int>{1023};
    QTest::newRow("1024") << 1024 << QList<int>{1023, 1};
    QTest::newRow("3000") << 3000 << QList<int>{1023, 1023, 954};
}

/* The whole burst sits in the kernel before the socket is read, so the cut is exact. */
void TestServer::burstLeavesInBlocksOfAtMost1023()
{
#ifndef Q_OS_UNIX
    QSKIP("needs FIONREAD to know the burst has arrived");
#else
    QFETCH(int, size);
    QFETCH(QList<int>, blocks);
    Server server;
    QVERIFY(server.lastClient.isNull());
    QVERIFY(server.clients.isEmpty());
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Blocks got;
    got.watch(server);
    Peer peer;
    QVERIFY(connectPeer(server, peer));

    const QByteArray sent = pattern(size);
    peer.client.write(sent);
    while (peer.client.bytesToWrite() > 0)
        QVERIFY(peer.client.waitForBytesWritten(WAIT_MS));
    int queued = 0;
    for (int i = 0; i < WAIT_MS && queued < size; ++i) {
        ::ioctl(int(peer.accepted->socketDescriptor()), FIONREAD, &queued);
        if (queued < size)
            ::usleep(1000);
    }
    QCOMPARE(queued, size);

    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), size, WAIT_MS);
    QCOMPARE(got.lengths, blocks);
    QVERIFY(got.allTerminated);
    QCOMPARE(got.bytes, sent);
    QVERIFY(endPeer(peer));
#endif
}

void TestServer::largeBurstArrivesWholeAndInOrder()
{
    Server server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Blocks got;
    got.watch(server);
    Peer peer;
    QVERIFY(connectPeer(server, peer));

    const QByteArray sent = pattern(300000);
    for (int at = 0; at < sent.size(); at += 4096)
        peer.client.write(sent.mid(at, 4096));
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), sent.size(), WAIT_MS);
    QVERIFY(got.bytes == sent);
    QVERIFY(got.allTerminated);
    for (int n : got.lengths)
        QVERIFY2(n > 0 && n <= 1023, qPrintable(QString::number(n)));
    QVERIFY(endPeer(peer));
}

void TestServer::repliesReachOnlyTheLastClient()
{
    Server server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Blocks got;
    got.watch(server);
    Peer a, b;
    QVERIFY(connectPeer(server, a));
    QVERIFY(connectPeer(server, b));
    QCOMPARE(server.lastClient.data(), b.accepted.data());
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{a.accepted, b.accepted}));

    a.client.write("from a");
    b.client.write("from b");
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), 12, WAIT_MS);
    QVERIFY(got.bytes == "from afrom b" || got.bytes == "from bfrom a");

    QCOMPARE(server.lastClient->write("reply", 5), qint64(5));
    QTRY_COMPARE_WITH_TIMEOUT(b.client.bytesAvailable(), qint64(5), WAIT_MS);
    QCOMPARE(b.client.readAll(), QByteArray("reply"));
    QVERIFY(!a.client.waitForReadyRead(100));
    QCOMPARE(a.client.bytesAvailable(), qint64(0));
    QVERIFY(endPeer(a));
    QVERIFY(endPeer(b));
}

void TestServer::disconnectsRemoveTheRightEntryAndFreeTheSocket()
{
    Server server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Blocks got;
    got.watch(server);
    Peer a, b, c;
    QVERIFY(connectPeer(server, a));
    QVERIFY(connectPeer(server, b));
    QVERIFY(connectPeer(server, c));
    TcpClientSocket *sa = a.accepted, *sc = c.accepted;

    /* A client in the middle: only its entry goes, and its socket is destroyed. */
    QVERIFY(endPeer(b));
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{sa, sc}));
    QCOMPARE(server.lastClient.data(), sc);

    /* The last client: lastClient cannot dangle, so a reply goes nowhere. */
    QVERIFY(endPeer(c));
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{sa}));
    QVERIFY(server.lastClient.isNull());

    /* The earlier client still talks to the server but is not replied to. */
    a.client.write("still here");
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes, QByteArray("still here"), WAIT_MS);
    QCOMPARE(a.accepted->state(), QAbstractSocket::ConnectedState);
    QVERIFY(endPeer(a));
    QVERIFY(server.clients.isEmpty());
}

/* A connection the socket cannot take over is neither listed nor replied to. */
class ExposedServer : public Server
{
public:
    using Server::incomingConnection;
};

void TestServer::refusedConnectionIsNotListed()
{
    ExposedServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    server.incomingConnection(-1);
    QVERIFY(server.clients.isEmpty());
    QVERIFY(server.lastClient.isNull());

    /* A later ended client still removes its own entry. */
    Peer a, b;
    QVERIFY(connectPeer(server, a));
    QVERIFY(connectPeer(server, b));
    server.incomingConnection(-1);
    QCOMPARE(server.lastClient.data(), b.accepted.data());
    QVERIFY(endPeer(a));
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{b.accepted}));
    QVERIFY(endPeer(b));
}

QTEST_MAIN(TestServer)
#include "test_server.moc"
