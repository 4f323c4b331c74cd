/* The serial link while a module streams: the real window against a module on a
   pseudo-terminal, beside a plain QSerialPort reader that discards what it reads, in the same
   run. Each subject runs in a child process of its own, both at the same time and through the
   same phases, so that both see the same machine. This process plays a module for each (it
   answers every "AT" line with "OK" and streams text lines at a given pace) and measures the
   child: resident memory, processor time, and for the window the time from a click on the
   manual console's send button to its line at the module.

   Usage: bench_link [--paced-s=N] [--cpu-s=N] [--full-mb=N] [--full-cap-s=N] [--clicks=N]
                     [--window-only | --reader-only]
   The child runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise; its debug
   output goes to /dev/null. */
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tele.h"

namespace {

const char *const kClickLine = "AT+BENCH";
const double kLineRate = 11520;     /* 115200 baud, 10 bits a byte */
const double kCpuRate = 200 * 1024; /* the processor-time pace */
const size_t kChunkMax = 4096;
const double kIdleClickGap = 0.1;

struct Options
{
    int pacedSeconds = 20;
    int cpuSeconds = 10;
    int fullMegabytes = 100;
    int fullCapSeconds = 900;
    int clicks = 20;
    bool reader = true, window = true;
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

/* ---- the child: the window or the plain reader ---- */

/* Commands from the parent arrive on a pipe: 'c' clicks the console's send button, 'q' ends
   the run. The child writes 'o' on its status pipe once its port is open. */
int runChild(bool window, const QString &path, int ctlFd, int statusFd)
{
    int argc = 1;
    char name[] = "bench_link";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QSocketNotifier control(ctlFd, QSocketNotifier::Read);
    QPushButton *send = nullptr;
    QObject::connect(&control, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (::read(ctlFd, &c, 1) != 1 || c == 'q')
            app.quit();
        else if (c == 'c' && send != nullptr)
            send->click();
    });
    auto opened = [&] {
        char o = 'o';
        if (::write(statusFd, &o, 1) != 1)
            app.quit();
    };

    if (!window) {
        QSerialPort port(path);
        if (!port.open(QIODevice::ReadWrite))
            return 1;
        port.setBaudRate(115200);
        QObject::connect(&port, &QSerialPort::readyRead, [&] { port.readAll(); });
        opened();
        return app.exec();
    }

    tele w;
    w.show();
    /* the success box is modal: closed as soon as it shows */
    QTimer boxCloser;
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    boxCloser.start(5);
    auto *portBox = w.findChild<QComboBox *>(QStringLiteral("portNameComboBox"));
    auto *open = w.findChild<QPushButton *>(QStringLiteral("openButton"));
    auto *close = w.findChild<QPushButton *>(QStringLiteral("closeButton"));
    send = w.findChild<QPushButton *>(QStringLiteral("pushButton_ATSend"));
    w.findChild<QLineEdit *>(QStringLiteral("lineEdit_AT"))->setText(QLatin1String(kClickLine));
    QTimer::singleShot(0, [&] {
        portBox->setEditText(path);
        open->click();
        boxCloser.stop(); /* its wakeups are not the window's */
        if (!close->isEnabled())
            app.exit(1);
        else
            opened();
    });
    return app.exec();
}

/* ---- the parent: the module and the measurements ---- */

/* A file of /proc/<pid>, empty when it cannot be read. */
std::string procFile(pid_t pid, const char *name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    std::string text;
    if (FILE *f = fopen(path, "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

/* Resident set of a process. */
double rssMegabytes(pid_t pid)
{
    const std::string status = procFile(pid, "status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : atof(status.c_str() + at + 6) / 1024;
}

/* Processor time of a process, all its threads, user and system. */
double cpuSeconds(pid_t pid)
{
    const std::string stat = procFile(pid, "stat");
    const size_t name = stat.rfind(')'); /* the name may hold blanks */
    if (name == std::string::npos)
        return -1;
    unsigned long utime = 0, stime = 0;
    /* fields 3 to 13 skipped, then utime and stime */
    if (sscanf(stat.c_str() + name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
               &utime, &stime) != 2)
        return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

/* The module on the master side: answers lines, streams at a pace (0: as fast as the line
   takes it), notes when each click line arrives. */
class Module
{
public:
    int master = -1;
    int slave = -1;
    std::string slavePath;

    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        slavePath = ptsname(master);
        /* held open so that the master never sees a hang-up between openings */
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t;
        if (slave < 0 || tcgetattr(slave, &t) != 0)
            return false;
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void start() { thread = std::thread(&Module::run, this); }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        ::close(master);
        ::close(slave);
    }

    /* Streams at bytesPerSecond (0: full rate) until `total` more bytes have gone out. */
    void stream(double bytesPerSecond, unsigned long long total)
    {
        std::lock_guard<std::mutex> lk(lock);
        rate = bytesPerSecond;
        streamStart = now();
        streamedAtStart = streamed;
        streamEnd = streamed + total;
    }
    void stopStream()
    {
        std::lock_guard<std::mutex> lk(lock);
        streamEnd = streamed;
    }
    unsigned long long streamedBytes()
    {
        std::lock_guard<std::mutex> lk(lock);
        return streamed;
    }
    bool streaming()
    {
        std::lock_guard<std::mutex> lk(lock);
        return streamed < streamEnd;
    }
    int clickLines() { return clicks.load(); }
    double lastClickAt() { return lastClick.load(); }
    bool setUpAnswered() { return scaAnswered.load(); }

private:
    void run()
    {
        std::string pending; /* answers, ahead of the stream */
        std::string chunk;   /* the stream's part not yet taken */
        std::string lineIn;
        char buf[kChunkMax];
        while (!stopping) {
            pollfd p = {master, POLLIN, 0};
            if (!pending.empty() || !chunk.empty() || wantStream() > 0)
                p.events |= POLLOUT;
            ::poll(&p, 1, 2);
            ssize_t n;
            while ((n = ::read(master, buf, sizeof buf)) > 0)
                for (ssize_t i = 0; i < n; ++i)
                    take(buf[i], lineIn, pending);
            if (!pending.empty()) {
                n = ::write(master, pending.data(), pending.size());
                if (n > 0)
                    pending.erase(0, (size_t)n);
                continue;
            }
            if (chunk.empty()) {
                size_t want = wantStream();
                while (chunk.size() < want)
                    chunk += nextLine();
                chunk.resize(std::min(chunk.size(), want));
            }
            if (chunk.empty()) {
                if (p.revents == 0)
                    sleepFor(0.001);
                continue;
            }
            n = ::write(master, chunk.data(), chunk.size());
            if (n > 0) {
                chunk.erase(0, (size_t)n);
                std::lock_guard<std::mutex> lk(lock);
                streamed += (unsigned long long)n;
            }
        }
    }

    /* Bytes the stream may send now: what the pace allows, at most one chunk. */
    size_t wantStream()
    {
        std::lock_guard<std::mutex> lk(lock);
        if (streamed >= streamEnd)
            return 0;
        unsigned long long left = streamEnd - streamed;
        if (rate > 0) {
            double due = (now() - streamStart) * rate - (double)(streamed - streamedAtStart);
            if (due < 1)
                return 0;
            left = std::min<unsigned long long>(left, (unsigned long long)due);
        }
        return (size_t)std::min<unsigned long long>(left, kChunkMax);
    }

    /* Text lines free of response keywords. */
    std::string nextLine()
    {
        char text[80];
        snprintf(text, sizeof text, "DATA %010llu abcdefghijklmnopqrstuvwxyz 0123456789\r\n",
                 lineNumber++);
        return text;
    }

    void take(char c, std::string &lineIn, std::string &pending)
    {
        if (c == '\n')
            return;
        if (c != '\r') {
            if (lineIn.size() < kChunkMax)
                lineIn += c;
            return;
        }
        if (lineIn == kClickLine) {
            lastClick = now();
            ++clicks;
        }
        if (lineIn.compare(0, 8, "AT+CSCA?") == 0) {
            pending += "\r\n+CSCA: \"+8613800138500\",145\r\n\r\nOK\r\n";
            scaAnswered = true;
        } else if (lineIn.compare(0, 2, "AT") == 0) {
            pending += "\r\nOK\r\n";
        }
        lineIn.clear();
    }

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    double rate = 0;
    double streamStart = 0;
    unsigned long long streamed = 0, streamedAtStart = 0, streamEnd = 0;
    unsigned long long lineNumber = 0;
    std::atomic<int> clicks{0};
    std::atomic<double> lastClick{0};
    std::atomic<bool> scaAnswered{false};
};

struct Latencies
{
    std::vector<double> ms;
    std::string text() const
    {
        if (ms.empty())
            return "-";
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        char out[96];
        snprintf(out, sizeof out, "%.1f / %.1f / %.1f ms", s[s.size() / 2], s[(s.size() * 9) / 10],
                 s.back());
        return out;
    }
};

struct Figures
{
    bool ok = false;
    double rssOpen = 0;
    Latencies idle, paced;
    double pacedCpu = 0, cpu200 = 0;
    double fullSeconds = 0;
    unsigned long long fullBytes = 0;
    double rssHalf = 0, rssFull = 0, rssPeak = 0, rssLater = 0;
    double rssLow = 0, rssHigh = 0; /* over the second half */
};

class Child
{
public:
    pid_t pid = -1;
    int ctl = -1, status = -1;

    /* closeInChild: descriptors of this process that the child must not hold */
    bool start(bool window, const std::string &path, const std::vector<int> &closeInChild)
    {
        int c[2], s[2];
        if (pipe(c) != 0 || pipe(s) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            ::close(c[1]);
            ::close(s[0]);
            for (int fd : closeInChild)
                ::close(fd);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            _exit(runChild(window, QString::fromStdString(path), c[0], s[1]));
        }
        ::close(c[0]);
        ::close(s[1]);
        ctl = c[1];
        status = s[0];
        pollfd p = {status, POLLIN, 0};
        char o = 0;
        return ::poll(&p, 1, 10000) == 1 && ::read(status, &o, 1) == 1 && o == 'o';
    }
    void send(char c)
    {
        if (::write(ctl, &c, 1) != 1)
            perror("bench_link: control pipe");
    }
    void end()
    {
        send('q');
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            sleepFor(0.01);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

/* Clicks `count` times, one every `gap` seconds; each click waits for its line at most 2 s. */
void clickRun(Child &child, Module &module, int count, double gap, Latencies &out)
{
    for (int i = 0; i < count; ++i) {
        const int before = module.clickLines();
        const double t0 = now();
        child.send('c');
        while (module.clickLines() == before && now() - t0 < 2)
            sleepFor(0.0002);
        if (module.clickLines() != before)
            out.ms.push_back((module.lastClickAt() - t0) * 1000);
        else
            out.ms.push_back(2000);
        const double left = gap - (now() - t0);
        if (left > 0)
            sleepFor(left);
    }
}

/* Processor share of the child over `seconds` while streaming at `rate`. */
double cpuShare(Child &child, Module &module, double rate, double seconds)
{
    module.stream(rate, (unsigned long long)(rate * seconds * 2));
    const double c0 = cpuSeconds(child.pid), t0 = now();
    sleepFor(seconds);
    const double share = (cpuSeconds(child.pid) - c0) / (now() - t0);
    module.stopStream();
    return share * 100;
}

/* One subject: its module, its child and its figures. */
struct Subject
{
    bool window = false;
    Module module;
    Child child;
    Figures f;
};

/* Every child is forked before this process starts a thread, and holds none of the other
   descriptors. */
bool startSubjects(const std::vector<Subject *> &subjects)
{
    std::vector<int> fds;
    for (Subject *s : subjects) {
        if (!s->module.open())
            return false;
        fds.push_back(s->module.master);
        fds.push_back(s->module.slave);
    }
    for (Subject *s : subjects) {
        if (!s->child.start(s->window, s->module.slavePath, fds))
            return false;
        fds.push_back(s->child.ctl);
        fds.push_back(s->child.status);
    }
    return true;
}

void measure(Subject &s, const Options &o)
{
    Figures &f = s.f;
    Module &module = s.module;
    Child &child = s.child;
    const bool window = s.window;
    module.start();
    /* the window's set-up: answered, then a moment to settle */
    const double t0 = now();
    while (window && !module.setUpAnswered() && now() - t0 < 10)
        sleepFor(0.01);
    sleepFor(1);
    f.rssOpen = rssMegabytes(child.pid);

    if (window)
        clickRun(child, module, o.clicks, kIdleClickGap, f.idle);
    else
        sleepFor(o.clicks * kIdleClickGap);

    /* 115200 baud, clicks spread over the run */
    module.stream(kLineRate, (unsigned long long)(kLineRate * o.pacedSeconds * 2));
    sleepFor(1);
    const double c0 = cpuSeconds(child.pid), p0 = now();
    if (window)
        clickRun(child, module, o.clicks, (o.pacedSeconds - 1.0) / o.clicks, f.paced);
    else
        sleepFor(o.pacedSeconds - 1.0);
    f.pacedCpu = (cpuSeconds(child.pid) - c0) / (now() - p0) * 100;
    module.stopStream();
    sleepFor(1);

    f.cpu200 = cpuShare(child, module, kCpuRate, o.cpuSeconds);
    sleepFor(1);

    /* full rate: the figures after half and after all of it, the peak on the way */
    const unsigned long long total = (unsigned long long)o.fullMegabytes << 20;
    const unsigned long long start = module.streamedBytes();
    module.stream(0, total);
    const double s0 = now();
    while (module.streaming() && now() - s0 < o.fullCapSeconds) {
        sleepFor(0.25);
        const double rss = rssMegabytes(child.pid);
        f.rssPeak = std::max(f.rssPeak, rss);
        if (module.streamedBytes() - start < total / 2)
            continue;
        if (f.rssHalf == 0)
            f.rssHalf = f.rssLow = rss;
        f.rssLow = std::min(f.rssLow, rss);
        f.rssHigh = std::max(f.rssHigh, rss);
    }
    module.stopStream();
    f.fullSeconds = now() - s0;
    f.fullBytes = module.streamedBytes() - start;
    f.rssFull = rssMegabytes(child.pid);
    sleepFor(20);
    f.rssLater = rssMegabytes(child.pid);
    f.rssPeak = std::max(f.rssPeak, f.rssLater);
    f.ok = true;

    child.end();
    module.stop();
}

void print(const Figures &w, const Figures &r, const Options &o)
{
    auto row = [](const char *what, const std::string &a, const std::string &b) {
        printf("%-52s %-26s %s\n", what, a.c_str(), b.c_str());
    };
    auto mb = [](double v) {
        char s[32];
        snprintf(s, sizeof s, "%.1f MB", v);
        return std::string(s);
    };
    auto pct = [](double v) {
        char s[32];
        snprintf(s, sizeof s, "%.1f %%", v);
        return std::string(s);
    };
    char full[96];
    row("figure", "window", "reader");
    row("RSS after the port opened", mb(w.rssOpen), mb(r.rssOpen));
    row("click to line, idle (median / p90 / max)", w.idle.text(), "-");
    row("click to line, 115200 baud streaming in", w.paced.text(), "-");
    row("CPU at 115200 baud", pct(w.pacedCpu), pct(r.pacedCpu));
    row("CPU at 200 KB/s", pct(w.cpu200), pct(r.cpu200));
    snprintf(full, sizeof full, "full rate: streamed of %d MB (seconds)", o.fullMegabytes);
    auto streamed = [](const Figures &f) {
        char s[64];
        snprintf(s, sizeof s, "%.1f MB in %.0f s", f.fullBytes / 1048576.0, f.fullSeconds);
        return std::string(s);
    };
    row(full, streamed(w), streamed(r));
    row("RSS after half of it", mb(w.rssHalf), mb(r.rssHalf));
    auto range = [&](const Figures &f) { return mb(f.rssLow) + " - " + mb(f.rssHigh); };
    row("RSS over the second half (lowest - highest)", range(w), range(r));
    row("RSS after all of it", mb(w.rssFull), mb(r.rssFull));
    row("RSS 20 s later", mb(w.rssLater), mb(r.rssLater));
    row("RSS peak", mb(w.rssPeak), mb(r.rssPeak));
    row("RSS growth over the open figure: after all of it", mb(w.rssFull - w.rssOpen),
        mb(r.rssFull - r.rssOpen));
    row("RSS growth over the open figure: peak", mb(w.rssPeak - w.rssOpen),
        mb(r.rssPeak - r.rssOpen));
}

bool option(const char *arg, const char *name, int &value)
{
    const size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    value = atoi(arg + n + 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!option(argv[i], "--paced-s", o.pacedSeconds) &&
            !option(argv[i], "--cpu-s", o.cpuSeconds) &&
            !option(argv[i], "--full-mb", o.fullMegabytes) &&
            !option(argv[i], "--full-cap-s", o.fullCapSeconds) &&
            !option(argv[i], "--clicks", o.clicks)) {
            if (strcmp(argv[i], "--window-only") == 0) {
                o.reader = false;
                continue;
            }
            if (strcmp(argv[i], "--reader-only") == 0) {
                o.window = false;
                continue;
            }
            fprintf(stderr,
                    "usage: %s [--paced-s=N] [--cpu-s=N] [--full-mb=N] [--full-cap-s=N] "
                    "[--clicks=N] [--window-only | --reader-only]\n",
                    argv[0]);
            return 2;
        }
    }
    o.pacedSeconds = std::max(o.pacedSeconds, 2);
    o.clicks = std::max(o.clicks, 1);
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen",
           1);
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IONBF, 0);

    /* side by side, so that both see the same machine */
    Subject reader, window;
    window.window = true;
    std::vector<Subject *> subjects;
    if (o.reader)
        subjects.push_back(&reader);
    if (o.window)
        subjects.push_back(&window);
    if (!startSubjects(subjects)) {
        fprintf(stderr, "bench_link: a subject did not start\n");
        return 1;
    }
    std::vector<std::thread> runs;
    for (Subject *s : subjects)
        runs.emplace_back([s, &o] { measure(*s, o); });
    for (std::thread &t : runs)
        t.join();
    print(window.f, reader.f, o);
    return 0;
}
