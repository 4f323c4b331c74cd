/* The TCP listener and its client sockets, over real connections on 127.0.0.1. */
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

#include "server.h"
#include "tcppeer.h"

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

const int WAIT_MS = PEER_WAIT_MS;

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

QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char((i + seed * 131) * 7 % 256); /* zero bytes included */
    return b;
}

#ifdef Q_OS_UNIX
/* Waits, without running the event loop, until the kernel holds `size` bytes for `socket`. */
bool kernelHolds(QTcpSocket *socket, int size)
{
    int queued = 0;
    for (int i = 0; i < WAIT_MS && queued < size; ++i) {
        ::ioctl(int(socket->socketDescriptor()), FIONREAD, &queued);
        if (queued < size)
            ::usleep(1000);
    }
    return queued == size;
}
#endif

/* A listening server with everything it passed on. */
struct Listening
{
    Server server;
    Blocks got;
    bool ok;

    Listening() : ok(server.listen(QHostAddress::LocalHost, 0)) { got.watch(server); }
};

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void burstLeavesInBlocksOfAtMost1023_data();
    void burstLeavesInBlocksOfAtMost1023();
    void largeBurstArrivesWholeAndInOrder();
    void longBurstLetsTheEventLoopRunBeforeItsEnd();
    void manyClientsBehindASlowReceiverArriveWholeAndInOrder_data();
    void manyClientsBehindASlowReceiverArriveWholeAndInOrder();
    void repliesReachOnlyTheLastClient();
    void replyClientIsTheLatestStillConnected();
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
    Listening l;
    QVERIFY(l.ok);
    Server &server = l.server;
    Blocks &got = l.got;
    QVERIFY(server.lastClient.isNull());
    QVERIFY(server.clients.isEmpty());
    TcpPeer peer;
    QVERIFY(peer.connectTo(server));

    const QByteArray sent = pattern(size);
    peer.client.write(sent);
    while (peer.client.bytesToWrite() > 0)
        QVERIFY(peer.client.waitForBytesWritten(WAIT_MS));
    QVERIFY(kernelHolds(peer.accepted, size));

    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), size, WAIT_MS);
    QCOMPARE(got.lengths, blocks);
    QVERIFY(got.allTerminated);
    QCOMPARE(got.bytes, sent);
    QVERIFY(peer.end());
#endif
}

void TestServer::largeBurstArrivesWholeAndInOrder()
{
    Listening l;
    QVERIFY(l.ok);
    Server &server = l.server;
    Blocks &got = l.got;
    TcpPeer peer;
    QVERIFY(peer.connectTo(server));

    const QByteArray sent = pattern(300000);
    for (int at = 0; at < sent.size(); at += 4096)
        peer.client.write(sent.mid(at, 4096));
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), sent.size(), WAIT_MS);
    QVERIFY(got.bytes == sent);
    QVERIFY(got.allTerminated);
    for (int n : got.lengths)
        QVERIFY2(n > 0 && n <= 1023, qPrintable(QString::number(n)));
    QVERIFY(peer.end());
}

/* The whole burst sits in the kernel before the socket is read, and the receiver takes long
 * over each block: the event loop still runs before the last block is passed on, and
 * nothing is lost or reordered. */
void TestServer::longBurstLetsTheEventLoopRunBeforeItsEnd()
{
#ifndef Q_OS_UNIX
    QSKIP("needs FIONREAD to know the burst has arrived");
#else
    const int size = 200000;
    Listening l;
    QVERIFY(l.ok);
    Blocks &got = l.got;
    TcpPeer peer;
    QVERIFY(peer.connectTo(l.server));
    peer.accepted->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * size);
    const QByteArray sent = pattern(size);
    peer.client.write(sent);
    while (peer.client.bytesToWrite() > 0)
        QVERIFY(peer.client.waitForBytesWritten(WAIT_MS));
    QVERIFY(kernelHolds(peer.accepted, size));

    /* Posted with the first block, so run by the event loop as soon as it comes round. */
    qsizetype blocksBeforeLoop = -1;
    QObject::connect(&l.server, &Server::updateServer, [&](char *, int) {
        if (got.lengths.size() == 1)
            QTimer::singleShot(0, [&] { blocksBeforeLoop = got.lengths.size(); });
        QThread::usleep(100);
    });
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes.size(), size, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(blocksBeforeLoop > 0, WAIT_MS);
    QVERIFY2(blocksBeforeLoop < got.lengths.size(), qPrintable(QString::number(blocksBeforeLoop)));
    QVERIFY(got.bytes == sent);
    QVERIFY(got.allTerminated);
    QVERIFY(peer.end());
#endif
}

void TestServer::manyClientsBehindASlowReceiverArriveWholeAndInOrder_data()
{
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("each");
    QTest::newRow("40") << 40 << 30000;
    /* So many that each may hold only a few blocks, fewer than it sends. */
    QTest::newRow("400") << 400 << 20000;
}

/* Clients that write at the same time and end at once, behind a receiver slow enough for the
 * sockets to be read in turns: each passes on its own bytes whole and in order, reports its
 * end only after its last block, and is freed. */
void TestServer::manyClientsBehindASlowReceiverArriveWholeAndInOrder()
{
    QFETCH(int, clients);
    QFETCH(int, each);
    const int CLIENTS = clients, EACH = each, PIECE = 2000;
    Listening l;
    QVERIFY(l.ok);
    QObject::connect(&l.server, &Server::updateServer, [](char *, int) { QThread::usleep(20); });
    std::vector<std::unique_ptr<TcpPeer>> peers;
    QList<QByteArray> sent, got(CLIENTS);
    QList<bool> ended(CLIENTS, false);
    bool blockAfterEnd = false;
    for (int i = 0; i < CLIENTS; ++i) {
        peers.emplace_back(new TcpPeer);
        QVERIFY(peers.back()->connectTo(l.server));
        TcpClientSocket *socket = peers.back()->accepted;
        QObject::connect(socket, &TcpClientSocket::updateClients, [&, i](char *p, int n) {
            blockAfterEnd = blockAfterEnd || ended[i];
            got[i].append(p, n);
        });
        QObject::connect(
            socket, static_cast<void (TcpClientSocket::*)(int)>(&TcpClientSocket::disconnected),
            [&, i](int) { ended[i] = true; });
        sent << pattern(EACH, i + 1);
    }
    for (int at = 0; at < EACH; at += PIECE)
        for (int i = 0; i < CLIENTS; ++i)
            peers[i]->client.write(sent[i].mid(at, PIECE));
    for (auto &peer : peers)
        peer->client.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(l.server.clients.isEmpty(), WAIT_MS);
    for (int i = 0; i < CLIENTS; ++i) {
        QVERIFY2(got[i] == sent[i], qPrintable(QString::number(i)));
        QVERIFY(ended[i]);
        QTRY_VERIFY_WITH_TIMEOUT(peers[i]->accepted.isNull(), WAIT_MS);
    }
    QVERIFY(!blockAfterEnd);
}

void TestServer::repliesReachOnlyTheLastClient()
{
    Listening l;
    QVERIFY(l.ok);
    Server &server = l.server;
    Blocks &got = l.got;
    TcpPeer a, b;
    QVERIFY(a.connectTo(server));
    QVERIFY(b.connectTo(server));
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
    QVERIFY(a.end());
    QVERIFY(b.end());
}

/* Not one that has ended, even while it is still listed because it is passing on a block. */
void TestServer::replyClientIsTheLatestStillConnected()
{
    Listening l;
    QVERIFY(l.ok);
    Server &server = l.server;
    QVERIFY(!server.replyClient());
    TcpPeer a, b;
    QVERIFY(a.connectTo(server));
    QVERIFY(b.connectTo(server));
    QCOMPARE(server.replyClient(), b.accepted.data());

    bool listed = false;
    TcpClientSocket *whileListed = b.accepted;
    QObject::connect(b.accepted, &TcpClientSocket::updateClients, [&](char *, int) {
        b.accepted->abort();
        listed = server.clients.contains(b.accepted.data());
        whileListed = server.replyClient();
    });
    b.client.write("x");
    QTRY_VERIFY_WITH_TIMEOUT(b.accepted.isNull(), WAIT_MS);
    QVERIFY(listed);
    /* Not QCOMPARE, which would print a wrong answer: that may be a freed socket. */
    QVERIFY(whileListed == a.accepted.data());
    QCOMPARE(server.replyClient(), a.accepted.data());
    QVERIFY(a.end());
    QVERIFY(!server.replyClient());
}

void TestServer::disconnectsRemoveTheRightEntryAndFreeTheSocket()
{
    Listening l;
    QVERIFY(l.ok);
    Server &server = l.server;
    Blocks &got = l.got;
    TcpPeer a, b, c;
    QVERIFY(a.connectTo(server));
    QVERIFY(b.connectTo(server));
    QVERIFY(c.connectTo(server));
    TcpClientSocket *sa = a.accepted, *sc = c.accepted;

    /* A client in the middle: only its entry goes, and its socket is destroyed. */
    QVERIFY(b.end());
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{sa, sc}));
    QCOMPARE(server.lastClient.data(), sc);

    /* The last client: lastClient cannot dangle, so a reply goes nowhere. */
    QVERIFY(c.end());
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{sa}));
    QVERIFY(server.lastClient.isNull());

    /* The earlier client still talks to the server but is not replied to. */
    a.client.write("still here");
    QTRY_COMPARE_WITH_TIMEOUT(got.bytes, QByteArray("still here"), WAIT_MS);
    QCOMPARE(a.accepted->state(), QAbstractSocket::ConnectedState);
    QVERIFY(a.end());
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
    TcpPeer a, b;
    QVERIFY(a.connectTo(server));
    QVERIFY(b.connectTo(server));
    server.incomingConnection(-1);
    QCOMPARE(server.lastClient.data(), b.accepted.data());
    QVERIFY(a.end());
    QCOMPARE(server.clients, (QList<TcpClientSocket *>{b.accepted}));
    QVERIFY(b.end());
}

QTEST_MAIN(TestServer)
#include "test_server.moc"
