/* The simulated module: pseudo-terminal, reader thread, rule table and output queue. */
#include "sim_module.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

const char kCtrlZ = 0x1A;
const char kEsc = 0x1B;
const size_t kPathSize = 128;

// Compares the leading bytes with toupper on each side; the cast to unsigned char keeps bytes
// above 0x7F out of toupper's negative range. A prefix longer than the text never matches, and an
// empty prefix matches any text.
bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper((unsigned char)text[i]) != std::toupper((unsigned char)prefix[i]))
            return false;
    }
    return true;
}

/* The n of "...=n": digits only, 1 to max; 0 when it is anything else. */
size_t announcedLength(const std::string &text, long max)
{
    // Only the text behind the first '=' counts. For "AT+CIPSEND=5" the result is 5.
    // "AT+CIPSEND=5x" fails on *end, "AT+CIPSEND=+5" fails on the first-character digit check, and
    // "AT+CIPSEND=1461" fails against a max of 1460; each of these gives 0.
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq + 1 >= text.size())
        return 0;
    const char *digits = text.c_str() + eq + 1;
    char *end = nullptr;
    // strtol reports overflow only through errno, so errno is cleared before the call.
    errno = 0;
    long n = strtol(digits, &end, 10);
    if (errno != 0 || *end != '\0' || !std::isdigit((unsigned char)digits[0]) || n < 1 || n > max)
        return 0;
    return (size_t)n;
}

bool equalsNoCase(const std::string &text, const std::string &other)
{
    // Equal sizes turn the prefix test into a whole-text test, so "ATE10" is not taken for "ATE1".
    return text.size() == other.size() && startsWithNoCase(text, other);
}

/* The lines that set a module's echo, and the setting each makes. */
const struct
{
    const char *line;
    bool echo;
} kEchoLines[] = {{"ATE", false}, {"ATE0", false}, {"ATE1", true}};

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends.
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

const char *const SimModule::kDefaultScaUcs2 =
    "002B0038003600310033003800300030003100330038003500300030";

SimModule::SimModule() : m_rules(defaultRules()) {}

// The stop flag is set under the mutex, which the thread also takes to check it. The thread is
// joined before the descriptors close, so it never polls or writes a closed descriptor.
SimModule::~SimModule()
{
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    closeFds();
}

std::string SimModule::line(const std::string &text)
{
    return "\r\n" + text + "\r\n";
}

std::vector<SimRule> SimModule::defaultRules()
{
    // Builds a rule whose `then` is Nothing and whose gap is 0, so the reply goes out with no
    // pause between chunks.
    auto plain = [](const char *prefix, std::vector<std::string> reply) {
        SimRule rule;
        rule.prefix = prefix;
        rule.reply = std::move(reply);
        return rule;
    };
    std::vector<SimRule> rules;
    // Each of these prefixes gets a bare OK. Because the longest prefix wins, "AT" also answers
    // any other line that starts with "AT", such as "AT+CSQ", while "AT+CMGS=5" still reaches its
    // own rule below.
    for (const char *prefix :
         {"AT", "AT+CSCS=", "AT+CNMI=", "AT+CMGF=", "AT+CLIP=", "ATD", "ATA", "ATH", "AT+VTS=",
          "AT+CSMP=", "AT+CGCLASS=", "AT+CGDCONT=", "AT+CIPHEAD=", "AT+CGATT=", "AT+CIPCSGP="})
        rules.push_back(plain(prefix, {line("OK")}));
    rules.push_back(plain(
        "AT+CSCA?", {line(std::string("+CSCA: \"") + kDefaultScaUcs2 + "\",145"), line("OK")}));
    rules.push_back(plain("AT+CIPSTART=", {line("OK"), line("CONNECT OK")}));
    rules.push_back(plain("AT+CIPCLOSE", {line("CLOSE OK")}));
    rules.push_back(plain("AT+CIPSHUT", {line("SHUT OK")}));
    // Aggregate order is prefix, reply, then, afterData, gapMs. The prompt "\r\n> " has no line
    // framing behind it, and the "{mr}" in afterData is filled in by endData once the body
    // arrives.
    rules.push_back(
        {"AT+CMGS=", {"\r\n> "}, SimThen::SmsBody, {line("+CMGS: {mr}"), line("OK")}, 0});
    rules.push_back({"AT+CIPSEND", {"> "}, SimThen::Payload, {line("SEND OK")}, 0});
    return rules;
}

bool SimModule::start()
{
    // A module starts once. After closeEnd it stays closed, and a failed attempt leaves both
    // descriptors at -1.
    if (m_master >= 0 || m_closed)
        return false;
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    char path[kPathSize];
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, path, sizeof path) != 0) {
        closeFds();
        return false;
    }
    m_slavePath = path;
    // The slave is opened here as well as by the program, so the master does not see a hang-up
    // while the program has no port open.
    m_slave = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (m_slave < 0 || tcgetattr(m_slave, &t) != 0) {
        closeFds();
        return false;
    }
    // Raw mode turns off the slave's line discipline, including its own echo and CR/LF mapping, so
    // the bytes arrive as the program wrote them.
    cfmakeraw(&t);
    if (tcsetattr(m_slave, TCSANOW, &t) != 0 ||
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0) {
        closeFds();
        return false;
    }
    // The thread is started only after every descriptor is ready, so run() never sees -1 on a live
    // module.
    m_thread = std::thread(&SimModule::run, this);
    return true;
}

// The prefix comparison here is exact, byte for byte, while line matching ignores case. "at" and
// "AT" are therefore kept as two rules.
void SimModule::setRule(const SimRule &rule)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    for (SimRule &r : m_rules) {
        if (r.prefix == rule.prefix) {
            r = rule;
            return;
        }
    }
    m_rules.push_back(rule);
}

// Each text is framed by line(), and the rule keeps `then` at Nothing, so a rule of the same
// prefix that once took a body or payload stops doing so.
void SimModule::setAnswer(const std::string &prefix, const std::vector<std::string> &lines)
{
    SimRule rule;
    rule.prefix = prefix;
    for (const std::string &text : lines)
        rule.reply.push_back(line(text));
    setRule(rule);
}

void SimModule::removeRule(const std::string &prefix)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_rules.erase(std::remove_if(m_rules.begin(), m_rules.end(),
                                 [&](const SimRule &r) { return r.prefix == prefix; }),
                  m_rules.end());
}

void SimModule::restoreDefaultRules()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_rules = defaultRules();
}

std::string SimModule::received() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_received;
}

size_t SimModule::receivedSize() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_received.size();
}

std::vector<std::string> SimModule::commands() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_commands;
}

bool SimModule::hasReceived(const std::string &needle, size_t from) const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_received.find(needle, from) != std::string::npos;
}

bool SimModule::waitForReceived(const std::string &needle, int ms, size_t from,
                                const std::function<void()> &idle)
{
    return waitUntil([&] { return m_received.find(needle, from) != std::string::npos; }, ms, idle);
}

bool SimModule::waitForCommands(size_t count, int ms, const std::function<void()> &idle)
{
    return waitUntil([&] { return m_commands.size() >= count; }, ms, idle);
}

// The predicate runs with m_mutex held in both branches, which is why the lambdas of the two
// callers read the members without taking the lock themselves.
bool SimModule::waitUntil(const std::function<bool()> &done, int ms,
                          const std::function<void()> &idle)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lk(m_mutex);
    if (!idle)
        return m_cv.wait_until(lk, deadline, done);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline)
            return false;
        // The lock is released during idle so the thread can keep recording and answering. Each
        // slice then waits at most kPollMs / 2 = 5 ms for a notify before done and the deadline
        // are checked again.
        lk.unlock();
        idle();
        lk.lock();
        m_cv.wait_for(lk, std::chrono::milliseconds(kPollMs / 2), done);
    }
}

void SimModule::clearReceived()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // Offsets taken earlier with receivedSize() then point past the new, shorter record.
    m_received.clear();
    m_commands.clear();
}

void SimModule::sendRaw(const std::string &bytes)
{
    // Unsolicited output goes straight to the write queue, so a pending split from splitNextAnswer
    // applies to it as well.
    enqueue({bytes});
}

void SimModule::sendClip(const std::string &number, int type)
{
    sendLine("+CLIP: \"" + number + "\"," + std::to_string(type) + ",\"\",0,\"\",0");
}

void SimModule::sendCmtPdu(const std::string &pduHex)
{
    // Each octet takes two hex characters. The first octet gives the length of the service-centre
    // part, and the reported length leaves out that length octet and the part itself. Example: 40
    // characters starting "07" give 20 octets, 7 for the part, so len = 20 - 1 - 7 = 12. The value
    // never goes below 0.
    long octets = (long)pduHex.size() / 2;
    long sca = pduHex.size() >= 2 ? strtol(pduHex.substr(0, 2).c_str(), nullptr, 16) : 0;
    long len = std::max(0L, octets - 1 - sca);
    sendRaw("\r\n+CMT: ," + std::to_string(len) + "\r\n" + pduHex + "\r\n");
}

void SimModule::sendCmtText(const std::string &number, const std::string &timestamp,
                            const std::string &text)
{
    sendRaw("\r\n+CMT: \"" + number + "\",,\"" + timestamp + "\"\r\n" + text + "\r\n");
}

void SimModule::splitNextAnswer(size_t firstBytes, int pauseMs)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_splitAt = firstBytes;
    m_splitPauseMs = pauseMs;
}

void SimModule::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_silent = silent;
}

void SimModule::setEcho(bool on, int byteGapMs)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_echo = on;
    m_echoGapMs = byteGapMs;
}

size_t SimModule::unreadByPeer() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    int unread = 0;
    // FIONREAD on the slave counts bytes that the module wrote and the program has not read yet.
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &unread) != 0)
        return 0;
    return (size_t)unread;
}

void SimModule::discardUnread()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    // Close entries stay, so a close queued by closeEnd still happens. TCIFLUSH on the slave drops
    // the bytes already waiting on the program's side.
    m_out.erase(std::remove_if(m_out.begin(), m_out.end(), [](const Out &o) { return !o.close; }),
                m_out.end());
    if (m_slave >= 0)
        tcflush(m_slave, TCIFLUSH);
}

bool SimModule::tookAll() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    int unread = 0;
    // FIONREAD on the master counts what the program wrote and the thread has not read. Once the
    // master is closed (-1), only m_reading decides.
    if (m_reading || (m_master >= 0 && ioctl(m_master, FIONREAD, &unread) != 0))
        return false;
    return unread == 0;
}

bool SimModule::isClosed() const
{
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_closed;
}

void SimModule::closeEnd()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_closed || m_closeRequested)
        return;
    // With no thread running nobody would act on a queued close, so the descriptors close at once.
    if (!m_thread.joinable()) {
        closeFds();
        m_closed = true;
        return;
    }
    m_closeRequested = true;
    m_closeDeadline = Clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    Out close;
    close.close = true;
    m_out.push_back(close);
}

void SimModule::enqueue(Out out)
{
    std::lock_guard<std::mutex> lk(m_mutex);
    if (m_closed)
        return;
    // A split is used once and is cleared even when the write is too short to cut. Example: with
    // firstBytes 3, "\r\nOK\r\n" goes out as "\r\nO", then "K\r\n" after pauseMs. The first part
    // keeps its own delay.
    if (m_splitAt > 0) {
        size_t at = m_splitAt;
        m_splitAt = 0;
        if (at < out.bytes.size()) {
            Out rest;
            rest.bytes = out.bytes.substr(at);
            rest.delayMs = m_splitPauseMs;
            out.bytes.resize(at);
            m_out.push_back(out);
            m_out.push_back(rest);
            return;
        }
    }
    m_out.push_back(out);
}

void SimModule::queueChunks(const std::vector<std::string> &chunks, int gapMs)
{
    // The answers are collected in m_answers rather than queued, so flushOutput can put them
    // behind the echo of the read that caused them. Only the second and later chunks wait gapMs.
    for (size_t i = 0; i < chunks.size(); ++i)
        answer({chunks[i], i == 0 ? 0 : gapMs});
}

/* The echo is made whether on or not, so that a CR at the end of a read is known to the next. */
void SimModule::flushOutput(bool echo, int echoGapMs)
{
    // enqueue is called here without m_mutex held, because it takes the mutex itself.
    if (!echo)
        m_echoed.clear();
    // With a gap, each echoed byte becomes its own write with its own pause, so a split from
    // splitNextAnswer cuts only the first byte.
    if (echoGapMs > 0)
        for (char c : m_echoed)
            enqueue({std::string(1, c), echoGapMs});
    else if (!m_echoed.empty())
        enqueue({m_echoed});
    m_echoed.clear();
    for (Out &out : m_answers)
        enqueue(std::move(out));
    m_answers.clear();
}

void SimModule::closeFds()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

void SimModule::run()
{
    // Pauses are measured from the end of the last write, whether that write was an answer, an
    // echo or an unsolicited send.
    Clock::time_point lastWrite = Clock::now();
    // Writes every entry that is due, in queue order, and returns true to keep the loop running.
    // It returns false only after the close has happened. It runs under m_mutex, so queue changes
    // from tests cannot interleave with it.
    auto writeDue = [&]() -> bool {
        std::lock_guard<std::mutex> lk(m_mutex);
        for (;;) {
            const auto now = Clock::now();
            /* a program that reads nothing must not hold a close for ever */
            bool late = m_closeRequested && now >= m_closeDeadline;
            // Once the deadline has passed, the close goes ahead even when entries are still
            // queued ahead of it, and those entries are dropped.
            if (late || (!m_out.empty() && m_out.front().close)) {
                /* hang-up drops what the program has not read yet, so wait until it has */
                int unread = 0;
                // The close also waits kPollMs after the last write, so that bytes just written
                // can reach the slave's queue before it is checked.
                bool drained = ioctl(m_slave, FIONREAD, &unread) == 0 && unread == 0 &&
                               now >= lastWrite + std::chrono::milliseconds(kPollMs);
                if (!late && !drained)
                    return true;
                closeFds();
                m_closed = true;
                m_out.clear();
                m_cv.notify_all();
                return false;
            }
            if (m_out.empty())
                return true;
            Out &head = m_out.front();
            // An entry that is not due yet holds back everything behind it, which keeps all output
            // in order.
            if (now < lastWrite + std::chrono::milliseconds(head.delayMs))
                return true;
            ssize_t n = ::write(m_master, head.bytes.data(), head.bytes.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true; /* the program has not read yet; try again next round */
            lastWrite = Clock::now();
            // After a partial write the remainder goes out next without a pause, because the pause
            // was already spent before the first part.
            if (n >= 0 && (size_t)n < head.bytes.size()) {
                head.bytes.erase(0, (size_t)n);
                head.delayMs = 0;
                return true;
            }
            m_out.pop_front(); /* written, or lost to an error of the link */
        }
    };

    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            if (m_stop)
                return;
        }
        // The poll timeout also bounds how often the stop flag is checked and how late a due write
        // can be.
        pollfd p = {m_master, POLLIN, 0};
        int r = ::poll(&p, 1, kPollMs);
        if (r > 0 && (p.revents & POLLIN)) {
            char buf[kReadSize];
            bool echo;
            int echoGapMs;
            {
                /* set before the bytes leave the line, so that tookAll() never misses them */
                std::lock_guard<std::mutex> lk(m_mutex);
                m_reading = true;
                echo = m_echo;
                echoGapMs = m_echoGapMs;
            }
            // feed runs without m_mutex held, because endLine and takeData take that non-recursive
            // mutex themselves.
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                feed(buf, (size_t)n);
            {
                /* the bytes with their units, before the answers they bring go out */
                std::lock_guard<std::mutex> lk(m_mutex);
                if (n > 0)
                    m_received.append(buf, (size_t)n);
                // The bytes and their units enter the record under one lock, so a waiter on either
                // sees both at once.
                for (std::string &unit : m_parsed)
                    m_commands.push_back(std::move(unit));
                m_reading = false;
            }
            m_parsed.clear();
            if (n > 0) {
                // Uses the echo setting captured before the read. An "ATE1" in this read therefore
                // affects only later reads.
                flushOutput(echo, echoGapMs);
                m_cv.notify_all();
            }
        } else if (r > 0) {
            /* a hang-up without data must not turn the loop into a busy one */
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        if (!writeDue())
            return;
    }
}

/* The echo of one byte, in the form of the mode that reads it. */
void SimModule::echoByte(char c)
{
    // m_afterCr outlives the read, so a CR at the end of one read still suppresses the LF at the
    // start of the next.
    const bool lfBehindCr = c == '\n' && m_afterCr;
    m_afterCr = c == '\r';
    switch (m_mode) {
    // Uses the mode in force before feed handles this byte. The CR that ends "AT+CMGS=..." is
    // therefore echoed as a line byte, not with the body prompt.
    case Mode::Line:
    case Mode::PayloadTail:
        if (!lfBehindCr)
            m_echoed += c;
        break;
    case Mode::SmsBody:
        if (c == '\r')
            m_echoed += "\r\n> ";
        else if (c != kCtrlZ && c != kEsc)
            m_echoed += c;
        break;
    case Mode::Payload:
        m_echoed += c;
        break;
    }
}

void SimModule::feed(const char *data, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        char c = data[i];
        echoByte(c);
        switch (m_mode) {
        case Mode::Line:
            // A line over kMaxUnit keeps its first kMaxUnit bytes and drops the rest up to its CR;
            // endLine then answers ERROR.
            if (c == '\r')
                endLine();
            else if (c != '\n' && !m_unitTooLong) {
                if (m_unit.size() < kMaxUnit)
                    m_unit += c;
                else
                    m_unitTooLong = true;
            }
            break;
        case Mode::SmsBody:
            // In a body, CR and LF are kept as text. Once the limit is passed the flag stays set
            // until Ctrl-Z or ESC, and endData then answers ERROR.
            if (c == kCtrlZ)
                endData();
            else if (c == kEsc)
                cancelBody();
            else if (m_unit.size() < kMaxUnit)
                m_unit += c;
            else
                m_unitTooLong = true;
            break;
        case Mode::PayloadTail:
            /* the "\r\n" that follows the length line's own CR */
            if (c == '\r' && m_unit.empty()) {
                m_unit = "\r";
                break;
            }
            m_unit.clear();
            m_mode = Mode::Payload;
            if (c == '\n')
                break;
            [[fallthrough]]; /* the payload has begun */
        case Mode::Payload:
            m_unit += c;
            // endLine sets m_payloadLen only after announcedLength gives at least 1, so this size
            // is always reached.
            if (m_unit.size() == m_payloadLen)
                endData();
            break;
        }
    }
}

void SimModule::endLine()
{
    std::string text;
    text.swap(m_unit);
    bool tooLong = m_unitTooLong;
    m_unitTooLong = false;
    // A bare CR, or an LF-free CR pair, produces no unit and no answer.
    if (text.empty() && !tooLong)
        return;

    SimRule rule;
    bool matched = false;
    bool silent;
    m_parsed.push_back(text);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        silent = m_silent;
        // The echo changes for any line that matches, whatever the rules say and even while
        // silent.
        for (const auto &e : kEchoLines)
            if (equalsNoCase(text, e.line))
                m_echo = e.echo;
        // The matching rule with the longest prefix wins, and among prefixes of equal length the
        // earlier one is kept.
        for (const SimRule &r : m_rules) {
            if (startsWithNoCase(text, r.prefix) &&
                (!matched || r.prefix.size() > rule.prefix.size())) {
                rule = r;
                matched = true;
            }
        }
    }
    // A line that does not start with "AT" is still recorded in commands(), but it gets no answer
    // and keeps its mode.
    if (!startsWithNoCase(text, "AT") || !matched)
        return;
    if (tooLong) {
        if (!silent)
            answer({line("ERROR")});
        return;
    }
    // A bad or missing "=n" answers ERROR and leaves the module reading lines, so what follows is
    // parsed as commands.
    if (rule.then == SimThen::Payload) {
        m_payloadLen = announcedLength(text, kMaxPayload);
        if (m_payloadLen == 0) {
            if (!silent)
                answer({line("ERROR")});
            return;
        }
    }
    if (!silent)
        queueChunks(rule.reply, rule.gapMs);
    /* a silent module still takes the body or payload that the program may send regardless */
    if (rule.then == SimThen::SmsBody)
        m_mode = Mode::SmsBody;
    else if (rule.then == SimThen::Payload)
        m_mode = Mode::PayloadTail;
    // Kept for endData, because the rule table may change before the body or payload ends.
    m_afterData = rule.afterData;
    m_afterGapMs = rule.gapMs;
}

/* Ends the body or payload under way: it is recorded as the unit, with tail behind it, and the
   module reads lines again. Result whether the module is silent. */
bool SimModule::takeData(const char *tail)
{
    std::string data;
    data.swap(m_unit);
    m_unitTooLong = false;
    m_mode = Mode::Line;
    // The unit is recorded even when it hit kMaxUnit; it then holds only the first kMaxUnit bytes.
    m_parsed.push_back(data + tail);
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_silent;
}

/* ESC ends the entry without sending: the text so far is recorded with the ESC behind it, and
   the module says "OK". */
void SimModule::cancelBody()
{
    // The C string carries the ESC as the tail, so the recorded body ends in that byte.
    const char esc[] = {kEsc, '\0'};
    if (!takeData(esc))
        answer({line("OK")});
}

void SimModule::endData()
{
    // Read before takeData, which resets both the mode and the too-long flag.
    bool body = m_mode == Mode::SmsBody;
    bool tooLong = m_unitTooLong;
    bool silent = takeData("");
    if (silent)
        return;
    if (tooLong) {
        answer({line("ERROR")});
        return;
    }
    std::vector<std::string> chunks = m_afterData;
    if (body) {
        // The reference is counted only for bodies that are answered. The first gives "+CMGS: 1",
        // and after 255 it goes back to 0.
        m_messageRef = (m_messageRef + 1) % 256;
        for (std::string &chunk : chunks)
            chunk = replaceAll(chunk, "{mr}", std::to_string(m_messageRef));
    }
    // Payload answers are queued as they are, with no "{mr}" replacement, at the gap the rule had
    // when its line was read.
    queueChunks(chunks, m_afterGapMs);
}
