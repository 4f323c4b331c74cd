/* Seeded random streams of module output against the engine: every stream is played once with
   each chunk of answers in one read and once with each chunk cut at random offsets into
   several reads, with scheduler passes, ticks, starters and call functions between the chunks.
   Writes, records and flags must agree after every chunk, and the receive state must stay
   within its bounds after every read. */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"

namespace {

constexpr int STREAMS = 300;
constexpr int EVENTS = 80;
constexpr size_t FRAME_MAX = 1460;

using Rng = std::mt19937;

size_t below(Rng &rng, size_t n)
{
    return rng() % n;
}

template <size_t N> const char *pick(Rng &rng, const char *const (&list)[N])
{
    return list[below(rng, N)];
}

/* Words a sender or a caller's name may hold: answers, frame headers and plain words. */
const char *const words[] = {
    "OK",    "ERROR",   "RING",   "+IPD,200:", "+IPD,2000:", "+IPD,2",  "NO CARRIER",
    ">",     "+CMT:",   "+CLIP:", "+CSCA:",    "CONNECT OK", "SEND OK", "SHUT OK",
    "hello", "see you", ",",      "\"",        "x",          "42"};

std::string sender_text(Rng &rng)
{
    std::string t;
    for (size_t n = below(rng, 8); n > 0; --n) {
        t += pick(rng, words);
        if (below(rng, 2))
            t += ' ';
    }
    return t;
}

std::string frame(Rng &rng)
{
    size_t n = 1 + (below(rng, 4) == 0 ? below(rng, FRAME_MAX) : below(rng, 64));
    std::string data;
    while (data.size() < n) {
        switch (below(rng, 4)) {
        case 0:
            data += pick(rng, words);
            break;
        case 1:
            data += "\r\n";
            break;
        case 2:
            data += '\0';
            break;
        default:
            data += (char)rng();
        }
    }
    data.resize(n);
    return "\r\n+IPD," + std::to_string(n) + ":" + data;
}

/* Delivered units: plain 7-bit, TP-MMS clear, UCS2, and one that is no SMS-DELIVER. */
const char *const units[] = {
    "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07",
    "0891683108200505F0000B813119325476F8000862121518301200044F60597D",
    "0891683108200505F0040B813119325476F80008621215183012000A4F60597D004F004B000D",
    "07911326040000F001",
};

std::string module_output(Rng &rng)
{
    static const char *const answers[] = {
        "\r\nOK\r\n",
        "\r\nERROR\r\n",
        "\r\n+CME ERROR: 3\r\n",
        "\r\n> ",
        "\r\nCONNECT OK\r\n",
        "\r\nALREADY CONNECT\r\n",
        "\r\nCLOSE OK\r\n",
        "\r\nSHUT OK\r\n",
        "\r\nSEND OK\r\n",
        "\r\n+CMGS: 12\r\n\r\nOK\r\n",
        "\r\n+CSCA: \"002B0038003600310033003800300030\",145\r\n\r\nOK\r\n",
        "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n",
        "\r\nNO CARRIER\r\n",
        "\r\nBUSY\r\n",
        "AT\r\r\nOK\r\n",
        "\r\nRING\r\n",
    };
    switch (below(rng, 8)) {
    case 0:
    case 1:
    case 2:
        return pick(rng, answers);
    case 3:
        return "\r\n+CLIP: \"1380013800" + std::to_string(below(rng, 10)) + "\",129,\"\",,\"" +
               sender_text(rng) + "\",0\r\n";
    case 4: {
        std::string unit = pick(rng, units);
        return "\r\n+CMT: ," + std::to_string(unit.size() / 2) + "\r\n" + unit + "\r\n";
    }
    case 5:
        return "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"\r\n" + sender_text(rng) +
               "\r\n";
    default:
        return frame(rng);
    }
}

/* What the window and the keypad may do between two chunks. */
void act(Rng &rng)
{
    static const uint8_t payload[GPRS_TX_MAX] = {'O', 'K', '\r', '\n'};
    switch (below(rng, 12)) {
    case 0:
        sms_send_start("13800138000", "hi", 2, SMS_DCS_7BIT);
        break;
    case 1:
        sms_send_start("138 0013 8000", "\x4F\x60", 2, SMS_DCS_UCS2);
        break;
    case 2:
        gprs_send_start(payload, (int)below(rng, GPRS_TX_MAX + 1));
        break;
    case 3:
        gprs_connect_start();
        break;
    case 4:
        gprs_close_start();
        break;
    case 5:
        call_dial("10086");
        break;
    case 6:
        call_answer();
        break;
    case 7:
        call_hang_up();
        break;
    case 8:
        call_send_dtmf("5");
        break;
    case 9:
        sms_mode = sms_mode == SMS_MODE_PDU ? SMS_MODE_TEXT : SMS_MODE_PDU;
        task_init = 1;
        break;
    case 10:
        sms_text_coding = sms_text_coding == SMS_TEXT_UCS2 ? SMS_TEXT_GSM : SMS_TEXT_UCS2;
        break;
    default:
        at_send_command("AT+CSQ\r\n", EXPECT_NONE, 0);
    }
}

void expect_bounded()
{
    ASSERT_LT(at_rx_len_store, (uint32_t)AT_RX_BUF_SIZE);
    ASSERT_EQ((uint32_t)at_rx_fill_store, at_rx_len_store);
    ASSERT_LE(at_rx_skip, (uint32_t)AT_IPD_DATA_MAX);
    ASSERT_LT(strnlen(clip_number, CLIP_NUMBER_SIZE), (size_t)CLIP_NUMBER_SIZE);
    ASSERT_LT(strnlen(sms_pdu_rec.sca, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    ASSERT_LT(strnlen(sms_pdu_rec.tpa, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    ASSERT_LT(strnlen(sms_pdu_rec.scts, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    ASSERT_LT(strnlen(sms_text_rec.tpa, SMS_NUMBER_SIZE), (size_t)SMS_NUMBER_SIZE);
    ASSERT_LE(sms_pdu_rec.ud_len, SMS_UD_MAX);
    ASSERT_LE(sms_text_rec.len, SMS_UD_MAX);
    ASSERT_LE(gprs_rx_len, GPRS_RX_MAX);
}

/* One event of a stream: a chunk of module output (1 to 3 answers), or a pass, a tick or an
   act of the window, all drawn from rng. */
struct Event
{
    enum { CHUNK, PASS, TICK, ACT } kind;
    std::string bytes;
    unsigned seed; /* of the act */
};

std::vector<Event> stream(Rng &rng)
{
    std::vector<Event> events;
    for (int i = 0; i < EVENTS; ++i) {
        Event e{Event::CHUNK, {}, (unsigned)rng()};
        switch (below(rng, 6)) {
        case 0:
            e.kind = Event::PASS;
            break;
        case 1:
            e.kind = Event::TICK;
            break;
        case 2:
            e.kind = Event::ACT;
            break;
        default:
            for (size_t n = 1 + below(rng, 3); n > 0; --n)
                e.bytes += module_output(rng);
        }
        events.push_back(e);
    }
    return events;
}

/* Plays the events; cuts: null for whole chunks. After each event: want's state, or, when
   want is given, a comparison with it. */
void play(const std::vector<Event> &events, Rng *cuts, std::vector<dlg::State> *states)
{
    core_reset_for_test();
    at_rx_skip = 0;
    at_init_start();
    for (size_t i = 0; i < events.size(); ++i) {
        const Event &e = events[i];
        SCOPED_TRACE("event " + std::to_string(i) + " " + dlg::show(e.bytes));
        switch (e.kind) {
        case Event::PASS:
            at_poll();
            break;
        case Event::TICK:
            at_second_tick = 1;
            at_poll();
            break;
        case Event::ACT: {
            Rng rng(e.seed);
            act(rng);
            break;
        }
        case Event::CHUNK:
            if (cuts == nullptr) {
                dlg::feed(e.bytes);
                expect_bounded();
                break;
            }
            std::vector<size_t> at = dlg::random_cuts(*cuts, e.bytes.size(), 2 + below(*cuts, 7));
            size_t from = 0;
            at.push_back(e.bytes.size());
            for (size_t to : at) {
                dlg::feed(e.bytes.substr(from, to - from));
                expect_bounded();
                from = to;
            }
        }
        if (cuts == nullptr)
            states->push_back(dlg::snapshot());
        else
            dlg::compare((*states)[i], dlg::snapshot());
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(Stream, WholeAndCutReadsAgree)
{
    for (int seed = 1; seed <= STREAMS; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        Rng rng((unsigned)seed);
        std::vector<Event> events = stream(rng);
        std::vector<dlg::State> whole;
        play(events, nullptr, &whole);
        Rng cuts((unsigned)seed * 7919u);
        play(events, &cuts, &whole);
        if (HasFailure())
            return;
    }
}

} // namespace
