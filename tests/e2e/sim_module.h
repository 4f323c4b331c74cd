/* A simulated GSM/GPRS module on a pseudo-terminal, for end-to-end tests.

   The program under test opens slavePath() as its serial port; the module's own thread reads the
   master side, records every byte and answers from a rule table that a test may change while it
   runs. Besides the answers a test can ask for unsolicited reports, split the next write in two,
   keep the module silent, or close the master side so that the program sees the port go away.

   The module reads the byte forms the program writes: command lines end in CR (an LF is
   ignored, as modules do), an SMS body after "AT+CMGS=" runs up to Ctrl-Z (ESC ends it unsent,
   recorded with the ESC behind what came, and answered "OK"), and a GPRS payload
   after "AT+CIPSEND=n" is n raw bytes (the CR LF behind that line's CR is passed over first).
   Every write of the module comes from its own thread, in order.

   With echo on, the module sends back what it reads, in the order read and in front of the
   answers that read brings, the way a module in ATE1 does: a line with its CR but without an
   LF right behind a CR, a message body with "\n> " behind each CR (text entry's prompt for
   the next line) and without its Ctrl-Z, a payload as it came. The lines "ATE0" (or "ATE") and
   "ATE1" turn it off and on as they do a module's, from the next read on. */
#ifndef TEST_SIM_MODULE_H
#define TEST_SIM_MODULE_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/* What a command line leads to once its reply is written. */
enum class SimThen {
    Nothing,
    SmsBody, /* bytes up to Ctrl-Z, then afterData */
    Payload  /* as many bytes as the line's "=n" announces, then afterData */
};

struct SimRule
{
    std::string prefix;             /* matched against the start of a line, case ignored */
    std::vector<std::string> reply; /* raw chunks, one write each; empty: no answer */
    SimThen then = SimThen::Nothing;
    std::vector<std::string>
        afterData; /* after the body or payload; "{mr}" becomes the reference */
    int gapMs = 0; /* pause between two chunks */
};

class SimModule
{
public:
    /* The UCS2 service-centre number of the default "+CSCA:" answer ("+8613800138500"). */
    static const char *const kDefaultScaUcs2;
    static constexpr int kPollMs = 10;        /* longest sleep of the thread between looks */
    static constexpr size_t kReadSize = 4096; /* one read of the master side */
    static constexpr size_t kMaxUnit = 8192;  /* longest line or SMS body taken */
    static constexpr long kMaxPayload = 1460; /* longest payload an "AT+CIPSEND=" may announce */
    static constexpr int kCloseWaitMs = 2000; /* longest wait of a close for the program */

    SimModule();
    ~SimModule();
    SimModule(const SimModule &) = delete;
    SimModule &operator=(const SimModule &) = delete;

    /* Opens the pseudo-terminal (slave raw) and starts the thread; false if it could not. */
    bool start();
    std::string slavePath() const { return m_slavePath; }

    /* "\r\n" + text + "\r\n", the way a module frames a line. */
    static std::string line(const std::string &text);

    /* Rules. The longest matching prefix wins; lines that do not start with "AT" get nothing. */
    void setRule(const SimRule &rule); /* replaces the rule of the same prefix */
    void setAnswer(const std::string &prefix, const std::vector<std::string> &lines);
    void removeRule(const std::string &prefix);
    void restoreDefaultRules();

    /* Every byte received so far, and each unit parsed from them in order: a line without its
       end, an SMS body without its Ctrl-Z, a payload as it came. A read goes on record only
       once it is parsed, so the units its bytes end stand in commands() as soon as the bytes
       stand in received(). */
    std::string received() const;
    size_t receivedSize() const;
    std::vector<std::string> commands() const;
    bool hasReceived(const std::string &needle, size_t from = 0) const;
    /* Waits until needle stands in the bytes from offset `from` on, at most ms milliseconds.
       With idle given (a Qt test passes one that processes events) the wait is sliced and idle
       runs between the slices, so that the caller's thread keeps working. */
    bool waitForReceived(const std::string &needle, int ms, size_t from = 0,
                         const std::function<void()> &idle = {});
    /* Waits the same way until commands() holds at least count units. */
    bool waitForCommands(size_t count, int ms, const std::function<void()> &idle = {});
    void clearReceived();

    /* Unsolicited output, queued behind anything not yet written. */
    void sendRaw(const std::string &bytes);
    void sendLine(const std::string &text) { sendRaw(line(text)); }
    void sendRing() { sendLine("RING"); }
    void sendClip(const std::string &number, int type = 129);
    void sendNoCarrier() { sendLine("NO CARRIER"); }
    /* "+CMT: ,len" CR LF hex CR LF; len is the count of octets behind the service-centre part. */
    void sendCmtPdu(const std::string &pduHex);
    void sendCmtText(const std::string &number, const std::string &timestamp,
                     const std::string &text);

    /* The next write goes out as its first `firstBytes` bytes, a pause, then the rest. */
    void splitNextAnswer(size_t firstBytes, int pauseMs);
    /* While silent the rules answer nothing; bytes are still recorded, unsolicited sends go,
       and so does the echo. */
    void setSilent(bool silent);
    /* Echo off (the default) or on, from the next read on. With byteGapMs the echo goes out a
       byte a write, each after that pause, so that the program's reads cut it everywhere; the
       answers wait behind it. The echo is a write like any other for splitNextAnswer. */
    void setEcho(bool on, int byteGapMs = 0);
    /* Queues the closing of the master side behind what is queued and returns at once. The
       thread writes the rest, lets the program read it, then closes and ends; after
       kCloseWaitMs it closes whatever is left. Afterwards nothing is sent; the record stays. */
    void closeEnd();
    bool isClosed() const;

    /* A pseudo-terminal keeps what the program has not read, also while its port is closed,
       and hands it to the next opening; a real line loses it. unreadByPeer() counts those
       bytes; discardUnread() drops them with every write still queued, as a closed port would. */
    size_t unreadByPeer() const;
    void discardUnread();
    /* True when every byte the program wrote is on record: none waits in the line, none is
       being read. */
    bool tookAll() const;

private:
    struct Out
    {
        std::string bytes;
        int delayMs = 0; /* pause after the previous write */
        bool close = false;
    };
    enum class Mode { Line, SmsBody, PayloadTail, Payload };

    void run();
    /* Waits until done, called with m_mutex held, is true; as waitForReceived. */
    bool waitUntil(const std::function<bool()> &done, int ms, const std::function<void()> &idle);
    void feed(const char *data, size_t len);
    void echoByte(char c);
    void endLine();
    void endData();
    void cancelBody();
    bool takeData(const char *tail);
    void answer(Out out) { m_answers.push_back(std::move(out)); }
    void queueChunks(const std::vector<std::string> &chunks, int gapMs);
    void flushOutput(bool echo, int echoGapMs);
    void enqueue(Out out); /* takes m_mutex */
    void closeFds();
    static std::vector<SimRule> defaultRules();

    std::string m_slavePath;
    int m_master = -1;
    /* held open so that the master never sees a hang-up between the program's openings (the
       raw settings stay, nothing spins) and so that unread bytes can be counted */
    int m_slave = -1;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_received;
    std::vector<std::string> m_commands;
    std::vector<SimRule> m_rules;
    std::deque<Out> m_out;
    size_t m_splitAt = 0;
    int m_splitPauseMs = 0;
    bool m_silent = false;
    bool m_echo = false;
    int m_echoGapMs = 0;
    bool m_stop = false;
    bool m_closeRequested = false;
    std::chrono::steady_clock::time_point m_closeDeadline;
    bool m_closed = false;
    bool m_reading = false; /* a read is under way and not on record yet */

    /* parser state, the thread's alone */
    Mode m_mode = Mode::Line;
    std::string m_unit;
    std::vector<std::string> m_parsed; /* the units of the read under way, not yet on record */
    bool m_unitTooLong = false;
    size_t m_payloadLen = 0;
    std::vector<std::string> m_afterData;
    int m_afterGapMs = 0;
    int m_messageRef = 0;
    /* what one read brings: its echo, then the answers to what it ended */
    std::string m_echoed;
    bool m_afterCr = false; /* the last byte read was a CR */
    std::vector<Out> m_answers;
};

#endif
