/* Pace of the network test server on 127.0.0.1: the panel beside its own Server alone and a
 * plain QTcpServer or QUdpSocket, in one run. For each case it prints the throughput, the
 * longest gap of a 10 ms timer in the window thread and, for UDP, the datagrams delivered,
 * with the panel's ratio to the others. The peers run in a thread of their own.
 *
 * The panel writes a debug line for every datagram: send stderr elsewhere (2>/dev/null).
 * Usage: bench_net [repetitions [word]]: 3 repetitions by default, of which the median and the
 * range are printed; with a word, only the cases whose title holds it ("TCP", "unpaced"). */
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdio.h>
#include <string.h>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include "../tests/common/free_port.h"
#include "nettrans.h"
#include "server.h"

namespace {

const int TICK_MS = 10;
const qint64 STREAM_BYTES = 50LL * 1024 * 1024;
const int MANY_CLIENTS = 1000;
const qint64 CLIENT_BYTES = 64 * 1024;
const int CHUNK = 64 * 1024;
const int UDP_SIZE = 64;
const int UDP_RATE = 20000; /* datagrams a second */
const int UDP_PACED_MS = 2500;
const int UDP_BLAST = 200000;
/* Every wait of the bench ends by itself. */
const int PEER_WAIT_MS = 60000;
const int RUN_LIMIT_MS = 180000;
/* A UDP run ends once nothing more has arrived for this long. */
const int UDP_QUIET_MS = 500;
const int CHECK_MS = 5;
const int SETTLE_MS = 100;

enum Kind { PANEL, SERVER, PLAIN, KINDS };
const char *const KIND_NAMES[KINDS] = {"panel", "Server alone", "plain Qt"};

/* The longest time between two ticks of a 10 ms timer, from start() on. */
class GapWatch : public QObject
{
public:
    GapWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this] {
            qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start(TICK_MS);
    }
    double stopMs()
    {
        longest = std::max(longest, clock.nsecsElapsed() - last);
        timer.stop();
        return double(longest) / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

/* Closes the panel's information box as soon as it shows. */
class BoxDismisser : public QObject
{
public:
    BoxDismisser()
    {
        connect(&timer, &QTimer::timeout, this, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(QMessageBox::Ok);
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

/* What a receiving end counted, with the times of its first and last byte. */
struct Count
{
    QElapsedTimer clock;
    qint64 bytes = 0;
    qint64 items = 0;
    qint64 firstNs = -1;
    qint64 lastNs = -1;

    void add(qint64 n)
    {
        qint64 now = clock.nsecsElapsed();
        if (firstNs < 0)
            firstNs = now;
        lastNs = now;
        bytes += n;
        ++items;
    }
    /* Nothing has come for `ms`. */
    bool quietFor(int ms) const
    {
        return clock.nsecsElapsed() - qMax<qint64>(lastNs, 0) > ms * 1000000LL;
    }
    double mbPerS() const
    {
        return lastNs > firstNs
                   ? double(bytes) / (1024.0 * 1024.0) / (double(lastNs - firstNs) / 1e9)
                   : 0.0;
    }
};

/* The panel inside a shown window, listening on 127.0.0.1 with the chosen mode. */
struct PanelEnd
{
    QWidget window;
    nettrans *panel;

    PanelEnd(int mode, Count &count)
    {
        panel = new nettrans(&window);
        window.show();
        auto *ip = panel->findChild<QComboBox *>(QStringLiteral("comboBox_IP"));
        if (ip->findText(QStringLiteral("127.0.0.1")) < 0)
            ip->addItem(QStringLiteral("127.0.0.1"));
        ip->setCurrentText(QStringLiteral("127.0.0.1"));
        panel->findChild<QLineEdit *>(QStringLiteral("lineEdit_Port"))
            ->setText(QString::number(freePort()));
        panel->findChild<QComboBox *>(QStringLiteral("comboBox_TCP"))->setCurrentIndex(mode);
        QObject::connect(panel, &nettrans::receivedData,
                         [&count](unsigned char *, int n) { count.add(n); });
        BoxDismisser dismisser;
        panel->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    }
    quint16 tcpPort() { return panel->findChild<Server *>()->serverPort(); }
    quint16 udpPort() { return panel->findChild<QUdpSocket *>()->localPort(); }
};

/* A receiving end of one kind; its port is where the peers send. */
struct TcpEnd
{
    std::unique_ptr<PanelEnd> panel;
    std::unique_ptr<Server> server;
    std::unique_ptr<QTcpServer> plain;
    int plainSockets = 0;
    quint16 port = 0;

    TcpEnd(Kind kind, Count &count)
    {
        if (kind == PANEL) {
            panel.reset(new PanelEnd(0, count));
            port = panel->tcpPort();
        } else if (kind == SERVER) {
            server.reset(new Server);
            server->listen(QHostAddress::LocalHost, 0);
            QObject::connect(server.get(), &Server::updateServer,
                             [&count](char *, int n) { count.add(n); });
            port = server->serverPort();
        } else {
            plain.reset(new QTcpServer);
            plain->listen(QHostAddress::LocalHost, 0);
            QTcpServer *s = plain.get();
            QObject::connect(s, &QTcpServer::newConnection, [this, s, &count] {
                while (QTcpSocket *c = s->nextPendingConnection()) {
                    ++plainSockets;
                    QObject::connect(c, &QObject::destroyed, [this] { --plainSockets; });
                    QObject::connect(c, &QTcpSocket::readyRead,
                                     [c, &count] { count.add(c->readAll().size()); });
                    QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
                }
            });
            port = s->serverPort();
        }
    }
    /* Every ended connection has been let go. */
    bool settled()
    {
        if (plain)
            return plainSockets == 0;
        Server *s = server ? server.get() : panel->panel->findChild<Server *>();
        return s->clients.isEmpty();
    }
};

struct Figures
{
    double mbPerS = 0;
    double gapMs = 0;
    qint64 delivered = 0;
    bool complete = false;
};

/* Runs `peers` in a thread of their own while the window thread serves, until `finished`
 * holds once they are done, or the run limit passes. Returns the longest timer gap, the
 * freeing of the ended sockets included. */
double serve(const std::function<void()> &peers, const std::function<bool()> &finished)
{
    GapWatch gaps;
    QEventLoop loop;
    QThread *thread = QThread::create(peers);
    QElapsedTimer clock;
    clock.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if ((thread->isFinished() && finished()) || clock.elapsed() > RUN_LIMIT_MS)
            loop.quit();
    });
    check.start(CHECK_MS);
    gaps.start();
    thread->start();
    loop.exec();
    /* Sockets that ended last are destroyed in the next rounds of the event loop. */
    QTimer::singleShot(SETTLE_MS, &loop, &QEventLoop::quit);
    loop.exec();
    double gap = gaps.stopMs();
    thread->wait(PEER_WAIT_MS);
    delete thread;
    return gap;
}

QByteArray pattern(int size)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

/* Peers: `clients` connections, each writing `each` bytes, then closing. */
void tcpPeers(quint16 port, int clients, qint64 each)
{
    const QByteArray chunk = pattern(CHUNK);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < clients; ++i) {
        sockets.emplace_back(new QTcpSocket);
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        if (!sockets.back()->waitForConnected(PEER_WAIT_MS)) {
            fprintf(stdout, "  peer %d did not connect\n", i);
            return;
        }
    }
    for (qint64 sent = 0; sent < each;) {
        qint64 n = std::min<qint64>(CHUNK, each - sent);
        for (auto &s : sockets) {
            s->write(chunk.constData(), n);
            while (s->bytesToWrite() > 4 * CHUNK)
                if (!s->waitForBytesWritten(PEER_WAIT_MS))
                    return;
        }
        sent += n;
    }
    for (auto &s : sockets)
        while (s->bytesToWrite() > 0)
            if (!s->waitForBytesWritten(PEER_WAIT_MS))
                return;
    for (auto &s : sockets)
        s->disconnectFromHost();
    for (auto &s : sockets)
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(PEER_WAIT_MS);
}

Figures tcpRun(Kind kind, int clients, qint64 each)
{
    Count count;
    count.clock.start();
    TcpEnd end(kind, count);
    const qint64 total = clients * each;
    Figures f;
    f.gapMs = serve([&] { tcpPeers(end.port, clients, each); },
                    [&] { return count.bytes >= total && end.settled(); });
    f.mbPerS = count.mbPerS();
    f.delivered = count.bytes;
    f.complete = count.bytes == total;
    return f;
}

/* A peer sending `n` datagrams of UDP_SIZE bytes, at `rate` a second or (0) as fast as it can. */
void udpPeer(quint16 port, int n, int rate)
{
    QUdpSocket s;
    const QByteArray d = pattern(UDP_SIZE);
    QElapsedTimer clock;
    clock.start();
    for (int sent = 0; sent < n;) {
        int due =
            rate ? int(std::min<qint64>(n, clock.nsecsElapsed() * rate / 1000000000LL + 1)) : n;
        for (; sent < due; ++sent)
            s.writeDatagram(d, QHostAddress::LocalHost, port);
        if (rate)
            QThread::usleep(100);
    }
}

Figures udpRun(Kind kind, int n, int rate)
{
    Count count;
    count.clock.start();
    std::unique_ptr<PanelEnd> panel;
    std::unique_ptr<QUdpSocket> plain;
    quint16 port;
    if (kind == PANEL) {
        panel.reset(new PanelEnd(1, count));
        port = panel->udpPort();
    } else {
        plain.reset(new QUdpSocket);
        plain->bind(QHostAddress::LocalHost, 0);
        QUdpSocket *s = plain.get();
        QObject::connect(s, &QUdpSocket::readyRead, [s, &count] {
            while (s->hasPendingDatagrams())
                count.add(s->receiveDatagram().data().size());
        });
        port = s->localPort();
    }
    Figures f;
    f.gapMs = serve([&] { udpPeer(port, n, rate); },
                    [&] { return count.items >= n || count.quietFor(UDP_QUIET_MS); });
    f.delivered = count.items;
    f.complete = count.items == n;
    return f;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Series
{
    std::vector<double> values[KINDS];
    void add(Kind k, double v) { values[k].push_back(v); }
    double med(Kind k) const { return median(values[k]); }
};

void printRow(const char *what, const Series &s, const char *unit, bool withServer)
{
    printf("  %-30s", what);
    for (int k = 0; k < KINDS; ++k) {
        if (s.values[k].empty()) {
            printf("  %-24s", "-");
            continue;
        }
        auto mm = std::minmax_element(s.values[k].begin(), s.values[k].end());
        char cell[64];
        snprintf(cell, sizeof cell, "%.0f (%.0f-%.0f) %s", s.med(Kind(k)), *mm.first, *mm.second,
                 unit);
        printf("  %-24s", cell);
    }
    printf("\n");
    if (s.med(PLAIN) > 0)
        printf("  %-30s  panel/plain %.2f", "", s.med(PANEL) / s.med(PLAIN));
    if (withServer && s.med(SERVER) > 0)
        printf("  panel/Server %.2f", s.med(PANEL) / s.med(SERVER));
    printf("\n");
}

const char *only = nullptr;

bool skipped(const char *title)
{
    return only && !strstr(title, only);
}

void tcpCase(const char *title, int clients, qint64 each, int reps)
{
    if (skipped(title))
        return;
    Series rate, gap;
    bool complete = true;
    for (int r = 0; r < reps; ++r)
        for (Kind k : {PANEL, SERVER, PLAIN}) {
            Figures f = tcpRun(k, clients, each);
            complete = complete && f.complete;
            if (!f.complete)
                printf("  %s: %lld of %lld bytes\n", KIND_NAMES[k], f.delivered, clients * each);
            rate.add(k, f.mbPerS);
            gap.add(k, f.gapMs);
        }
    printf("%s%s\n", title, complete ? "" : "  (INCOMPLETE)");
    printRow("throughput", rate, "MB/s", true);
    printRow("longest 10 ms timer gap", gap, "ms", false);
    fflush(stdout);
}

void udpCase(const char *title, int n, int rate, int reps)
{
    if (skipped(title))
        return;
    Series got, gap;
    for (int r = 0; r < reps; ++r)
        for (Kind k : {PANEL, PLAIN}) {
            Figures f = udpRun(k, n, rate);
            got.add(k, double(f.delivered));
            gap.add(k, f.gapMs);
        }
    printf("%s, %d sent\n", title, n);
    printRow("datagrams delivered", got, "", false);
    printRow("longest 10 ms timer gap", gap, "ms", false);
    fflush(stdout);
}

void header()
{
    printf("  %-30s", "");
    for (const char *name : KIND_NAMES)
        printf("  %-24s", name);
    printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_UNIX
    /* A thousand clients and their accepted sockets need more descriptors than the usual 1024. */
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
#endif
    QApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    only = argc > 2 ? argv[2] : nullptr;
    printf("network test server on 127.0.0.1, %d repetition(s): median (range)\n", reps);
    header();
    tcpCase("TCP, 1 client, 50 MB", 1, STREAM_BYTES, reps);
    tcpCase("TCP, 1000 clients x 64 KB", MANY_CLIENTS, CLIENT_BYTES, reps);
    udpCase("UDP, 64-byte datagrams at 20,000/s for 2.5 s", UDP_RATE * UDP_PACED_MS / 1000,
            UDP_RATE, reps);
    udpCase("UDP, 64-byte datagrams unpaced", UDP_BLAST, 0, reps);
    return 0;
}
