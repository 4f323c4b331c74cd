/* The simulated module, driven from the slave side the way the program drives its port. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim_module.h"

using namespace std::string_literals;

namespace {

using Clock = std::chrono::steady_clock;

const int kAnswerMs = 20000; /* generous bound for an answer that must come */
const int kQuietMs = 150;    /* how long "nothing comes" is watched */

const std::string kOk = "\r\nOK\r\n";

class Sim : public ::testing::Test
{
protected:
    SimModule sim;
    int port = -1;

    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        port = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(port, 0);
    }
    void TearDown() override
    {
        if (port >= 0)
            ::close(port);
    }

    /* Writes all of bytes; the pseudo-terminal may take a long one in pieces. */
    void send(const std::string &bytes)
    {
        size_t done = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
        while (done < bytes.size() && Clock::now() < deadline) {
            ssize_t n = ::write(port, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += (size_t)n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(done, bytes.size());
    }
    /* Sends bytes and waits until the module has them on record, so parsed: whatever they
       bring is answered by then, and a quiet spell after it means no answer. */
    void deliver(const std::string &bytes)
    {
        const size_t from = sim.receivedSize();
        send(bytes);
        ASSERT_TRUE(sim.waitForReceived(bytes, kAnswerMs, from));
    }

    /* Reads until `want` bytes came or ms passed. */
    std::string readBytes(size_t want, int ms)
    {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want) {
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                break;
            pollfd p = {port, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0 || !(p.revents & POLLIN))
                break;
            char buf[512];
            ssize_t n = ::read(port, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
        return got;
    }
    std::string answerOf(const std::string &sent, size_t want)
    {
        send(sent);
        return readBytes(want, kAnswerMs);
    }
    /* Everything that arrives within kQuietMs. */
    std::string quiet() { return readBytes(SIZE_MAX, kQuietMs); }
};

struct Row
{
    std::string sent;
    std::string answer;
};

/* Every line the program writes, in its byte form, and the module's answer. */
TEST_F(Sim, AnswersEachCommandTheProgramSends)
{
    const std::string csca =
        std::string("\r\n+CSCA: \"") + SimModule::kDefaultScaUcs2 + "\",145\r\n" + kOk;
    const std::vector<Row> rows = {
        {"AT\r\n", kOk},
        {"AT+CSCS=\"UCS2\"\r\n", kOk},
        {"AT+CNMI=2,2,0,1\r\n", kOk},
        {"AT+CMGF=0\r\n", kOk},
        {"AT+CLIP=1\r\n", kOk},
        {"AT+CSCA?\r\n", csca},
        {"AT+CSMP=17,167,0,240\r\n", kOk},
        {"ATD13800138000;\r\n", kOk},
        {"ATA\r\n", kOk},
        {"ATH\r\n", kOk},
        {"AT+VTS=\"5\"\r\n", kOk},
        {"AT+CGCLASS=\"B\"\r\n", kOk},
        {"AT+CGDCONT=1,\"IP\",\"CMNET\"\r\n", kOk},
        {"AT+CIPHEAD=1\r\n", kOk},
        {"AT+CGATT=1\r\n", kOk},
        {"AT+CIPCSGP=1,\"CMNET\"\r\n", kOk},
        {"AT+CIPSTART=\"TCP\",\"127.0.0.1\",\"3000\"\r\n", kOk + "\r\nCONNECT OK\r\n"},
        {"AT+CIPCLOSE\r\n", "\r\nCLOSE OK\r\n"},
        {"AT+CIPSHUT\r\n", "\r\nSHUT OK\r\n"},
        {"AT+CGMR\r\n", kOk}, /* any other AT line */
        {"at\r\n", kOk},      /* case is ignored */
        {"AT\r", kOk},        /* CR alone ends a line */
    };
    std::string allSent;
    std::vector<std::string> lines;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sent);
        EXPECT_EQ(answerOf(row.sent, row.answer.size()), row.answer);
        allSent += row.sent;
        std::string text = row.sent;
        lines.push_back(text.substr(0, text.find('\r')));
    }
    deliver("hello\r\n"); /* not a command: no answer */
    EXPECT_EQ(quiet(), "");
    lines.push_back("hello");
    EXPECT_EQ(sim.received(), allSent + "hello\r\n");
    EXPECT_EQ(sim.commands(), lines);
}

/* "AT+CMGS=" ends in CR alone; the body runs to Ctrl-Z and may hold CR and "OK". */
TEST_F(Sim, SmsBodyRunsToCtrlZ)
{
    const std::string pdu = "0011000D91683108100083F00008AA044F60597D";
    EXPECT_EQ(answerOf("AT+CMGS=19\r", 4), "\r\n> ");
    const std::string first = "\r\n+CMGS: 1\r\n" + kOk;
    EXPECT_EQ(answerOf(pdu + "\x1A", first.size()), first);

    EXPECT_EQ(answerOf("AT+CMGS=\"8613800138000\"\r", 4), "\r\n> ");
    const std::string second = "\r\n+CMGS: 2\r\n" + kOk;
    EXPECT_EQ(answerOf("hi OK\rAT\r\n\x1A", second.size()), second);
    EXPECT_EQ(quiet(), "");

    const std::vector<std::string> units = {"AT+CMGS=19", pdu, "AT+CMGS=\"8613800138000\"",
                                            "hi OK\rAT\r\n"};
    EXPECT_EQ(sim.commands(), units);
}

/* "AT+CIPSEND=n" ends in CR then CR LF; then n raw bytes, also when they come in pieces. */
TEST_F(Sim, GprsPayloadIsRawBytesOfTheAnnouncedLength)
{
    const std::string sendOk = "\r\nSEND OK\r\n";
    EXPECT_EQ(answerOf("AT+CIPSEND=6\r\r\n", 2), "> ");
    EXPECT_EQ(answerOf("AT\r\nOK", sendOk.size()), sendOk);
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(sim.commands().back(), "AT\r\nOK");

    EXPECT_EQ(answerOf("AT+CIPSEND=4\r\r\n", 2), "> ");
    deliver("\r\n");
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(answerOf("ab", sendOk.size()), sendOk);
    EXPECT_EQ(sim.commands().back(), "\r\nab");

    for (const char *bad : {"AT+CIPSEND=0\r\r\n", "AT+CIPSEND=99999\r\r\n", "AT+CIPSEND=5x\r\r\n",
                            "AT+CIPSEND\r\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(answerOf(bad, 9), "\r\nERROR\r\n");
    }
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk); /* back to lines */
}

/* Lines and bodies are bounded: an over-long one is cut in the record and answered "ERROR". */
TEST_F(Sim, OverlongInputIsCutAndRefused)
{
    const std::string error = "\r\nERROR\r\n";
    const std::string longLine = "AT+" + std::string(SimModule::kMaxUnit, 'A');
    EXPECT_EQ(answerOf(longLine + "\r\n", error.size()), error);
    EXPECT_EQ(sim.commands().back(), longLine.substr(0, SimModule::kMaxUnit));

    EXPECT_EQ(answerOf("AT+CMGS=19\r", 4), "\r\n> ");
    EXPECT_EQ(answerOf(std::string(SimModule::kMaxUnit + 1, '0') + "\x1A", error.size()), error);
    EXPECT_EQ(sim.commands().back().size(), SimModule::kMaxUnit);
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);
}

TEST_F(Sim, RulesChangeWhileItRuns)
{
    sim.setAnswer("AT+CSCS=", {"ERROR"});
    EXPECT_EQ(answerOf("AT+CSCS=\"UCS2\"\r\n", 9), "\r\nERROR\r\n");

    sim.setAnswer("AT+CNMI=", {}); /* this command alone goes unanswered */
    deliver("AT+CNMI=2,2,0,1\r\n");
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);

    SimRule start;
    start.prefix = "AT+CIPSTART=";
    start.reply = {SimModule::line("OK"), SimModule::line("CONNECT FAIL")};
    start.gapMs = 50;
    sim.setRule(start);
    const std::string fail = kOk + "\r\nCONNECT FAIL\r\n";
    EXPECT_EQ(answerOf("AT+CIPSTART=\"UDP\",\"127.0.0.1\",\"3000\"\r\n", fail.size()), fail);

    sim.removeRule("AT"); /* no fallback any more */
    deliver("AT+CGMR\r\n");
    EXPECT_EQ(quiet(), "");

    sim.restoreDefaultRules();
    EXPECT_EQ(answerOf("AT+CSCS=\"GSM\"\r\n", kOk.size()), kOk);
    EXPECT_EQ(answerOf("AT+CGMR\r\n", kOk.size()), kOk);
}

/* With echo on, each read comes back in the form of what reads it, in front of its answer:
   a line with its CR and without the LF behind it, a body with "\n> " behind each CR and
   without its Ctrl-Z, a payload as it came (zero bytes and all). */
TEST_F(Sim, EchoSendsBackWhatItReadsBeforeTheAnswer)
{
    sim.setEcho(true);
    const std::vector<Row> rows = {
        {"AT\r\n", "AT\r" + kOk},
        {"AT+CMGS=19\r", "AT+CMGS=19\r\r\n> "},
        {"0011\x1A", "0011\r\n+CMGS: 1\r\n" + kOk},
        {"AT+CMGS=\"8613800138000\"\r", "AT+CMGS=\"8613800138000\"\r\r\n> "},
        {"Status:\rERROR 42\nOK\x1A", "Status:\r\n> ERROR 42\nOK\r\n+CMGS: 2\r\n" + kOk},
        {"AT+CIPSEND=6\r\r\n", "AT+CIPSEND=6\r\r> "},
        {"O\0K\r\n\x1A"s, "O\0K\r\n\x1A\r\nSEND OK\r\n"s},
        {"AT\rAT\r", "AT\rAT\r" + kOk + kOk}, /* one read: its echo first */
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sent);
        EXPECT_EQ(answerOf(row.sent, row.answer.size()), row.answer);
    }
    send("hello\r\n"); /* no command: echoed, not answered */
    EXPECT_EQ(readBytes(6, kAnswerMs), "hello\r");
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(sim.commands().back(), "hello");

    sim.setEcho(false);
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);
}

/* The program's own lines set the echo as they set a module's; the line that turns it on is
   not echoed, the one that turns it off still is. */
TEST_F(Sim, EchoLinesSetTheEcho)
{
    const std::vector<Row> rows = {
        {"ATE1\r\n", kOk},            /* read with echo off */
        {"AT\r\n", "AT\r" + kOk},     /* on */
        {"ate0\r\n", "ate0\r" + kOk}, /* read with echo on */
        {"AT\r\n", kOk},              /* off */
        {"ATE1\r\n", kOk},            /* on again */
        {"ATE\r\n", "ATE\r" + kOk},   /* "ATE" is "ATE0" */
        {"AT\r\n", kOk},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sent);
        EXPECT_EQ(answerOf(row.sent, row.answer.size()), row.answer);
    }
    EXPECT_EQ(quiet(), "");
}

/* A byte a write: the echo may be read cut behind any byte, and the answer waits behind it. */
TEST_F(Sim, SlowEchoGoesOutAByteAWrite)
{
    sim.setEcho(true, 1000);
    send("AT\r\n");
    EXPECT_EQ(readBytes(1, kAnswerMs), "A");
    EXPECT_EQ(readBytes(SIZE_MAX, 300), ""); /* well inside the pause */
    const std::string rest = "T\r" + kOk;
    EXPECT_EQ(readBytes(rest.size(), kAnswerMs), rest);
}

TEST_F(Sim, SplitsTheNextAnswerWithAPause)
{
    sim.splitNextAnswer(3, 2000);
    send("AT\r\n");
    EXPECT_EQ(readBytes(3, kAnswerMs), "\r\nO");
    EXPECT_EQ(readBytes(SIZE_MAX, 300), ""); /* well inside the pause */
    EXPECT_EQ(readBytes(3, kAnswerMs), "K\r\n");
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk); /* only the next one */
}

TEST_F(Sim, SilentModuleRecordsButAnswersNothing)
{
    sim.setSilent(true);
    deliver("AT\r\n");
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(sim.commands(), std::vector<std::string>{"AT"});
    sim.sendRing(); /* asked for, so it goes */
    EXPECT_EQ(readBytes(8, kAnswerMs), "\r\nRING\r\n");
    /* a silent module still takes a payload the program sends after its prompt timed out */
    deliver("AT+CIPSEND=2\r\r\nAT");
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(sim.commands().back(), "AT");
    sim.setSilent(false);
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);
}

TEST_F(Sim, SendsUnsolicitedReports)
{
    const std::string pdu =
        "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07";
    sim.sendRing();
    sim.sendClip("13800138000");
    sim.sendNoCarrier();
    sim.sendCmtPdu(pdu);
    sim.sendCmtText("+8613800138000", "26/12/15,16:40:00+32", "hello");
    const std::string want = "\r\nRING\r\n"
                             "\r\n+CLIP: \"13800138000\",129,\"\",0,\"\",0\r\n"
                             "\r\nNO CARRIER\r\n"
                             "\r\n+CMT: ,30\r\n" +
                             pdu +
                             "\r\n"
                             "\r\n+CMT: \"+8613800138000\",,\"26/12/15,16:40:00+32\"\r\nhello\r\n";
    EXPECT_EQ(readBytes(want.size(), kAnswerMs), want);
    EXPECT_EQ(quiet(), "");
}

TEST_F(Sim, ClosingItsEndHangsUpTheProgramsPort)
{
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);
    sim.sendNoCarrier();
    sim.closeEnd(); /* what was queued goes out first */
    EXPECT_EQ(readBytes(14, kAnswerMs), "\r\nNO CARRIER\r\n");

    pollfd p = {port, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kAnswerMs), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    char c;
    EXPECT_LE(::read(port, &c, 1), 0);
    EXPECT_TRUE(sim.isClosed());

    sim.sendRing(); /* dropped, no harm */
    sim.closeEnd();
    EXPECT_EQ(sim.received(), "AT\r\n");
}

/* What the program left unread stays in the pseudo-terminal across its closing, unless dropped. */
TEST_F(Sim, UnreadAnswersCanBeDroppedBetweenOpenings)
{
    ::close(port);
    port = -1;
    sim.sendRing();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    while (sim.unreadByPeer() < 8 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sim.unreadByPeer(), 8u);
    sim.splitNextAnswer(2, 10000); /* the second half would still be queued */
    sim.sendNoCarrier();
    sim.discardUnread();
    EXPECT_EQ(sim.unreadByPeer(), 0u);

    port = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port, 0);
    EXPECT_EQ(quiet(), "");
    EXPECT_EQ(answerOf("AT\r\n", kOk.size()), kOk);
}

TEST_F(Sim, WaitForReceivedLooksFromAnOffsetAndKeepsTheCallerWorking)
{
    send("AT\r\nAT\r\n");
    EXPECT_TRUE(sim.waitForReceived("AT\r\n", kAnswerMs, 4));
    EXPECT_EQ(sim.commands().size(), 2u); /* on record with their bytes */
    const auto t0 = Clock::now();
    EXPECT_FALSE(sim.waitForReceived("AT\r\n", 100, 8, [] {}));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(sim.receivedSize(), 8u);
    /* idle runs again and again while the wait lasts: here its third run sends what ends it */
    int idles = 0;
    EXPECT_TRUE(sim.waitForReceived("AT\r\n", kAnswerMs, 8, [&] {
        if (++idles == 3)
            send("AT\r\n");
    }));
    sim.clearReceived();
    EXPECT_EQ(sim.received(), "");
    EXPECT_TRUE(sim.commands().empty());
}

} // namespace
