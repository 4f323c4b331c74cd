/* Seeded random streams of module output against the engine: every stream is played once with
   each chunk of answers in one read and once with each chunk cut at random offsets into
   several reads, with scheduler passes, ticks, starters and call functions between the chunks,
   from a module that echoes what it is sent or from one that does not. Writes, records and
   flags must agree after every chunk, and the receive state must stay within its bounds after
   every read. Zero bytes put into a stream outside frame data and message texts change
   nothing. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "echo_module.h"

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

/* Module output in pieces: data (frame data, a message's text) keeps its zero bytes, and
   anything else may get more. */
struct Piece
{
    std::string bytes;
    bool data;
};
typedef std::vector<Piece> Pieces;

void frame(Rng &rng, Pieces *out)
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
    out->push_back({"\r\n+IPD," + std::to_string(n) + ":", false});
    out->push_back({data, true});
}

/* A Text-mode text that holds zero bytes ("@"), answers and, with line_ends, CR LF, at most 160
   bytes. */
std::string text_with_line_ends(Rng &rng, bool line_ends)
{
    std::string t;
    for (size_t n = below(rng, 8); n > 0; --n) {
        switch (below(rng, 3)) {
        case 0:
            t += line_ends ? "\r\n" : " ";
            break;
        case 1:
            t += '\0';
            break;
        default:
            t += pick(rng, words);
        }
    }
    return t.substr(0, SMS_UD_MAX);
}

/* Delivered units: plain 7-bit, TP-MMS clear, UCS2, and one that is no SMS-DELIVER. */
const char *const units[] = {
    "07911326040000F0040B911346610089F60000208062917314480CC8F71D14969741F977FD07",
    "0891683108200505F0000B813119325476F8000862121518301200044F60597D",
    "0891683108200505F0040B813119325476F80008621215183012000A4F60597D004F004B000D",
    "07911326040000F001",
};

/* line_ends: texts cut by their header's length may hold CR LF; read in PDU mode or in UCS2,
   whose texts run to their line end, the rest of such a text is module output. */
void module_output(Rng &rng, bool line_ends, Pieces *out)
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
    const std::string cmt_head = "\r\n+CMT: \"+8613800138000\",,\"24/12/01,10:00:00+32\"";
    switch (below(rng, 9)) {
    case 0:
    case 1:
    case 2:
        out->push_back({pick(rng, answers), false});
        return;
    case 3:
        out->push_back({"\r\n+CLIP: \"1380013800" + std::to_string(below(rng, 10)) +
                            "\",129,\"\",,\"" + sender_text(rng) + "\",0\r\n",
                        false});
        return;
    case 4: {
        std::string unit = pick(rng, units);
        out->push_back({"\r\n+CMT: ," + std::to_string(unit.size() / 2) + "\r\n", false});
        out->push_back({unit, true});
        out->push_back({"\r\n", false});
        return;
    }
    case 5:
        out->push_back({cmt_head + "\r\n", false});
        out->push_back({sender_text(rng), true});
        out->push_back({"\r\n", false});
        return;
    case 6: {
        /* the header of AT+CSDH=1, and a text cut by its length */
        std::string text = text_with_line_ends(rng, line_ends);
        out->push_back(
            {cmt_head + ",145,4,0,0,\"+8613800100500\",145," + std::to_string(text.size()) + "\r\n",
             false});
        out->push_back({text, true});
        out->push_back({"\r\n", false});
        return;
    }
    default:
        frame(rng, out);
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
    Pieces pieces;
    unsigned seed; /* of the act */
};

std::string joined(const Pieces &pieces)
{
    std::string s;
    for (const Piece &p : pieces)
        s += p.bytes;
    return s;
}

/* The pieces with zero bytes put at random places outside data: inside a piece that is no data,
   since a zero byte at its edge may be the edge of the text beside it (a PDU unit's hex runs to
   its CR). */
std::string with_zero_bytes(const Pieces &pieces, Rng &rng)
{
    std::string s;
    for (const Piece &p : pieces) {
        for (size_t k = 0; k < p.bytes.size(); ++k) {
            while (!p.data && k > 0 && below(rng, 4) == 0)
                s += '\0';
            s += p.bytes[k];
        }
    }
    return s;
}

std::vector<Event> stream(Rng &rng, bool line_ends)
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
                module_output(rng, line_ends, &e.pieces);
        }
        events.push_back(e);
    }
    return events;
}

/* How a stream is played: with the module's echo of each write fed right behind the event that
   wrote it, and with zero bytes put into the module's output outside data (drawn from the rng
   given). */
struct Module
{
    bool echo;
    Rng *zeros;
};

/* Feeds bytes in one read, or cut into reads drawn from cuts. */
void feed_chunk(const std::string &bytes, Rng *cuts)
{
    if (cuts == nullptr) {
        dlg::feed(bytes);
        expect_bounded();
        return;
    }
    std::vector<size_t> at = dlg::random_cuts(*cuts, bytes.size(), 2 + below(*cuts, 7));
    size_t from = 0;
    at.push_back(bytes.size());
    for (size_t to : at) {
        dlg::feed(bytes.substr(from, to - from));
        expect_bounded();
        from = to;
    }
}

/* Plays the events; cuts: null for whole chunks. After each event, each_event is called with
   its index. */
void play(const std::vector<Event> &events, const Module &module, Rng *cuts,
          const std::function<void(size_t)> &each_event)
{
    core_reset_for_test();
    at_init_start();
    for (size_t i = 0; i < events.size(); ++i) {
        const Event &e = events[i];
        const size_t written = capture::blocks().size();
        SCOPED_TRACE("event " + std::to_string(i) + " " + dlg::show(joined(e.pieces)));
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
            feed_chunk(module.zeros != nullptr ? with_zero_bytes(e.pieces, *module.zeros)
                                               : joined(e.pieces),
                       cuts);
        }
        if (module.echo) {
            for (size_t b = written; b < capture::blocks().size(); ++b)
                feed_chunk(echo::of(capture::blocks()[b]), cuts);
        }
        each_event(i);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(Stream, WholeAndCutReadsAgree)
{
    for (int seed = 1; seed <= STREAMS; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        Rng rng((unsigned)seed);
        std::vector<Event> events = stream(rng, true);
        const Module module{seed % 2 == 0, nullptr};
        SCOPED_TRACE(module.echo ? "echo on" : "echo off");
        std::vector<dlg::State> whole;
        play(events, module, nullptr, [&](size_t) { whole.push_back(dlg::snapshot()); });
        Rng cuts((unsigned)seed * 7919u);
        play(events, module, &cuts, [&](size_t i) { dlg::compare(whole[i], dlg::snapshot()); });
        if (HasFailure())
            return;
    }
}

/* What the engine shows and does, without the receive buffer: a kept part may hold the zero
   bytes of a stretch not cut yet. */
std::string visible_state()
{
    std::string s;
    auto add = [&](const void *p, size_t n) { s.append((const char *)p, n); };
    add(&at_waiting, sizeof at_waiting);
    add(&at_expect, sizeof at_expect);
    add(&at_step_ok, sizeof at_step_ok);
    add(&at_task, sizeof at_task);
    add(at_task_step, sizeof at_task_step);
    for (const uint8_t *flag :
         {&task_init, &task_sms_send, &evt_sms_received, &evt_gprs_data, &task_gprs_connect,
          &task_gprs_close, &task_gprs_send, &call_ringing, &call_active, &clip_ready, &sms_cscs})
        add(flag, 1);
    add(clip_number, sizeof clip_number);
    add(&sms_pdu_rec, sizeof sms_pdu_rec);
    add(&sms_text_rec, sizeof sms_text_rec);
    add(gprs_rx_data, sizeof gprs_rx_data);
    add(&gprs_rx_len, sizeof gprs_rx_len);
    for (const std::string &b : capture::blocks())
        s += b;
    return s;
}

TEST(Stream, ZeroBytesOutsideDataChangeNothing)
{
    for (int seed = 1; seed <= STREAMS; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        Rng rng((unsigned)seed);
        std::vector<Event> events = stream(rng, false);
        const bool echo = seed % 2 == 1;
        std::vector<std::string> plain;
        play(events, Module{echo, nullptr}, nullptr,
             [&](size_t) { plain.push_back(visible_state()); });
        Rng zeros((unsigned)seed * 104729u);
        play(events, Module{echo, &zeros}, nullptr, [&](size_t i) {
            EXPECT_TRUE(visible_state() == plain[i]) << "state differs after event " << i;
        });
        if (HasFailure())
            return;
    }
}

} // namespace
