/* Seeded random streams of module output against the engine: every stream is played once with
   each chunk of answers in one read and once with each chunk cut at random offsets into
   several reads, with scheduler passes, ticks, starters and call functions between the chunks,
   from a module that echoes what it is sent or from one that does not. Writes, records and
   flags must agree after every chunk, and the receive state must stay within its bounds after
   every read. Zero bytes put into a stream outside frame data and message texts change
   nothing. A module model follows what the engine writes the way a module takes it: from an
   "AT+CMGS=" line on everything up to Ctrl-Z or ESC is the message, whatever the module
   answered, and from an "AT+CIPSEND=n" line the next n bytes are the payload unless the module
   refused the line. No write but the pressed body or payload may land there; every SMS and GPRS
   send press the engine takes writes its own body or payload at most once, in the order of the
   presses, or is dropped by a reset. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "echo_module.h"
#include "pressed.h"
#include "sms_rx.h"
#include "gprs_rx.h"

namespace {

constexpr int STREAMS = 300;
constexpr int EVENTS = 80;
constexpr size_t FRAME_MAX = AT_IPD_DATA_MAX;
constexpr size_t FRAME_LONG_MIN = GPRS_RX_MAX + 1; /* longer than gprs_rx_data holds */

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
    size_t n = below(rng, 4) == 0 ? FRAME_LONG_MIN + below(rng, FRAME_MAX - FRAME_LONG_MIN + 1)
                                  : 1 + below(rng, 64);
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
        "\r\n+CSCA: \"+8613800100500\",145\r\n", /* its "OK" comes on its own */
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

/* A send press the engine took: an SMS (its mode, destination as the line must carry it, data
   and coding) or a GPRS payload, and the bodies or payloads written for it so far. It is open
   until its own body or payload went, or its task flag went down without it. */
struct Press
{
    bool sms;
    int mode;
    std::string dest;
    std::string data;
    int coding;
    bool open = true;
    int written = 0;
};

/* The module as the engine's writes leave it. */
struct ModuleModel
{
    enum { COMMAND, MESSAGE, PAYLOAD } entry = COMMAND;
    std::string body;   /* the message the open "AT+CMGS=" line stands for */
    size_t payload = 0; /* bytes the open "AT+CIPSEND=" line announced */
    std::string heard;  /* what the module sent since that line */
    std::vector<Press> presses;
};
ModuleModel model;

struct SmsChoice
{
    const char *number;
    const char *dest; /* as the engine must address it */
    const char *data;
    unsigned char len;
    int dcs;
};

const SmsChoice sms_choices[] = {
    {"13800138000", "8613800138000", "hi", 2, SMS_DCS_7BIT},
    {"138 0013 8000", "8613800138000", "\x4F\x60", 2, SMS_DCS_UCS2},
    {"10086", "8610086", "OK\r\nERROR", 9, SMS_DCS_8BIT},
    {"+8613912345678", "+8613912345678", "\0@\r\n+CMT: x", 12, SMS_DCS_7BIT},
};

/* The press whose kind is sms, the one open longest; null when none is. */
Press *open_press(bool sms)
{
    for (Press &p : model.presses)
        if (p.open && p.sms == sms)
            return &p;
    return nullptr;
}

/* A press, noted when the engine takes it: a second press while one is pressed is dropped. */
void press_sms(const SmsChoice &c)
{
    const uint8_t before = task_sms_send;
    sms_send_start(c.number, c.data, c.len, c.dcs);
    if (before == 0 && task_sms_send == 1) {
        std::string dest = c.dest;
        if (sms_mode == SMS_MODE_TEXT && dest[0] != '+')
            dest = "+" + dest;
        model.presses.push_back({true, sms_mode, dest, std::string(c.data, c.len),
                                 sms_mode == SMS_MODE_PDU ? c.dcs : sms_text_coding});
    }
}

void press_payload(const uint8_t *data, int len)
{
    const uint8_t before = task_gprs_send;
    gprs_send_start(data, len);
    if (before == 0 && task_gprs_send == 1)
        model.presses.push_back({false, 0, "", std::string((const char *)data, (size_t)len), 0});
}

/* A mode control: the hex box (PDU) or a mode button (the other mode). */
void mode_control(Rng &rng)
{
    if (below(rng, 3) == 0)
        sms_mode = SMS_MODE_PDU;
    else
        sms_mode = sms_mode == SMS_MODE_PDU ? SMS_MODE_TEXT : SMS_MODE_PDU;
    at_init_press();
}

/* What the window and the keypad may do between two chunks. */
void act(Rng &rng)
{
    static const uint8_t payload[GPRS_TX_MAX] = {'O', 'K', '\r', '\n'};
    switch (below(rng, 13)) {
    case 0:
    case 1:
        press_sms(sms_choices[below(rng, sizeof sms_choices / sizeof sms_choices[0])]);
        break;
    case 2:
        press_payload(payload, (int)below(rng, GPRS_TX_MAX + 1));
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
    case 11:
        mode_control(rng);
        break;
    case 10:
        sms_text_coding = sms_text_coding == SMS_TEXT_UCS2 ? SMS_TEXT_GSM : SMS_TEXT_UCS2;
        break;
    default:
        at_console_send("AT+CSQ\r\n");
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
    if (model.entry == ModuleModel::PAYLOAD)
        model.heard += bytes;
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

/* An echoing module sends back every block written from the given one on. */
void echo_writes(const Module &module, size_t from, Rng *cuts)
{
    if (!module.echo)
        return;
    for (size_t b = from; b < capture::blocks().size(); ++b)
        feed_chunk(echo::of(capture::blocks()[b]), cuts);
}

/* Plays the events; cuts: null for whole chunks. After each event, each_event is called with
   its index. */
void play(const std::vector<Event> &events, const Module &module, Rng *cuts,
          const std::function<void(size_t)> &each_event)
{
    core_reset_for_test();
    model = ModuleModel();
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
        echo_writes(module, written, cuts);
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

/* The SMS press's body as the coder makes it with the service centre known now. */
std::string body_of(const Press &p)
{
    char line[AT_LINE_CMGS_SIZE];
    char body[SMS_BODY_SIZE];
    pressed_message(p.mode, p.dest.c_str(), p.data.data(), (int)p.data.size(), p.coding,
                    sms_pdu_rec.sca, line, body);
    return body_through_ctrl_z(body);
}

/* A body or payload went for press p: its own, once, and every press before it is done. */
void check_written(Press &p, const std::string &block, const std::string &want)
{
    EXPECT_TRUE(block == want) << "not the pressed " << (p.sms ? "message" : "payload") << ": want "
                               << dlg::show(want);
    EXPECT_EQ(++p.written, 1) << "written twice";
    for (const Press &q : model.presses) {
        if (&q == &p)
            break;
        EXPECT_FALSE(q.open) << "written ahead of a press made before it";
    }
    p.open = false;
}

/* The blocks written from index from on, as the module takes them. The line of an "AT+CMGS=" or
   "AT+CIPSEND=" in command mode opens its entry; in a message's entry only the pressed body
   (it ends it) or ESC may come, in a payload's only the pressed payload, unless the module
   refused the line with "ERROR". Then a press whose task is no longer pressed is over. */
void check_press(size_t from)
{
    const std::vector<std::string> &blocks = capture::blocks();
    for (size_t b = from; b < blocks.size(); ++b) {
        const std::string &block = blocks[b];
        SCOPED_TRACE("block " + std::to_string(b) + " " + dlg::show(block));
        /* "ERROR" anywhere in what came may be no answer (a message's text, frame data): the
           engine may then still write the payload, which is the press's all the same */
        const bool refused =
            model.entry == ModuleModel::PAYLOAD && model.heard.find("ERROR") != std::string::npos;
        if (refused) {
            model.entry = ModuleModel::COMMAND;
            Press *p = open_press(false);
            if (p != nullptr && block == p->data && block.size() == model.payload) {
                check_written(*p, block, p->data);
                continue;
            }
        }
        switch (model.entry) {
        case ModuleModel::MESSAGE:
            if (block == "\x1B") {
                model.entry = ModuleModel::COMMAND;
                continue;
            }
            ASSERT_TRUE(!block.empty() && block.back() == AT_CTRL_Z)
                << "written into a message's entry";
            ASSERT_NE(open_press(true), nullptr) << "a body with no press";
            check_written(*open_press(true), block, model.body);
            model.entry = ModuleModel::COMMAND;
            continue;
        case ModuleModel::PAYLOAD: {
            Press *p = open_press(false);
            ASSERT_NE(p, nullptr) << "a payload's entry with no press";
            ASSERT_EQ(block.size(), model.payload) << "written into a payload's entry";
            check_written(*p, block, p->data);
            model.entry = ModuleModel::COMMAND;
            continue;
        }
        case ModuleModel::COMMAND:
            break;
        }
        ASSERT_FALSE(!block.empty() && block.back() == AT_CTRL_Z) << "a body with no line";
        if (block.compare(0, 8, "AT+CMGS=") == 0) {
            Press *p = open_press(true);
            ASSERT_NE(p, nullptr) << "a message's line with no press";
            model.entry = ModuleModel::MESSAGE;
            model.body = body_of(*p);
        } else if (block.compare(0, 11, "AT+CIPSEND=") == 0) {
            model.entry = ModuleModel::PAYLOAD;
            model.payload = (size_t)atoi(block.c_str() + 11);
            /* an answer begun before the line may end behind it */
            model.heard.assign(at_rx_buf, at_rx_len_store);
        }
    }
    for (Press &p : model.presses)
        if (p.open && *at_task_flag[p.sms ? AT_TASK_SMS_SEND : AT_TASK_GPRS_SEND] == 0)
            p.open = false;
}

/* What completes each command, from a module that does as it is asked. */
std::string answer_for(int32_t expect)
{
    switch (expect) {
    case EXPECT_CSCA:
        return "\r\n+CSCA: \"+8613800100500\",145\r\n\r\nOK\r\n";
    case EXPECT_CMGS_PDU:
    case EXPECT_CMGS_TEXT:
    case EXPECT_CIPSEND:
        return "\r\n> ";
    case EXPECT_CIPSTART:
        return "\r\nCONNECT OK\r\n";
    case EXPECT_CIPCLOSE:
        return "\r\nCLOSE OK\r\n";
    case EXPECT_CIPSHUT:
        return "\r\nSHUT OK\r\n";
    case EXPECT_GPRS_DATA:
        return "\r\nSEND OK\r\n";
    default:
        return "\r\nOK\r\n";
    }
}

/* However the stream went, a press the engine took writes its own message or payload once, in
   the order of the presses, and nothing else enters a message or a payload: whatever came in
   between (messages, frames, echo, CONNECT OK, other presses, mode controls, calls, console
   lines, ticks, prompts that never came), only a reset ("ERROR", a timeout) drops a press.
   After the stream the module answers everything as asked until every task is done; a press
   still open then must have written its one body or payload. */
TEST(Stream, EachPressSendsItsOwnMessageOnceInPressOrder)
{
    constexpr int DRAIN_ROUNDS = 1000; /* a frame header in the stream may swallow 2048 bytes */
    int presses = 0, drained = 0;
    for (int seed = 1; seed <= STREAMS; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        Rng rng((unsigned)seed * 31u);
        std::vector<Event> events = stream(rng, true);
        const Module module{seed % 2 == 0, nullptr};
        SCOPED_TRACE(module.echo ? "echo on" : "echo off");
        Rng cuts((unsigned)seed * 6151u);
        size_t checked = 0;
        play(events, module, &cuts, [&](size_t) {
            check_press(checked);
            checked = capture::blocks().size();
        });
        if (HasFailure())
            return;
        std::vector<bool> open;
        for (const Press &p : model.presses)
            open.push_back(p.open);

        for (int round = 0; round < DRAIN_ROUNDS && (any_task_raised() || at_waiting == 1);
             ++round) {
            const size_t written = capture::blocks().size();

            if (at_waiting == 1)
                feed_chunk(answer_for(at_expect), &cuts);
            at_poll();
            echo_writes(module, written, &cuts);

            check_press(checked);
            checked = capture::blocks().size();
            if (HasFailure())
                return;
        }
        EXPECT_FALSE(any_task_raised())
            << "the tasks never ended: task " << int(at_task) << " step "
            << (at_task < AT_TASK_COUNT ? at_task_step[at_task] : 0) << " waiting "
            << int(at_waiting) << " expect " << at_expect << " kept "
            << dlg::show(std::string(at_rx_buf, at_rx_len_store)) << " last "
            << dlg::show(capture::blocks().back());
        for (size_t i = 0; i < open.size(); ++i) {
            presses++;
            if (open[i]) {
                drained++;
                EXPECT_EQ(model.presses[i].written, 1) << "a press the engine took never went";
            }
        }
        if (HasFailure())
            return;
    }
    /* the streams do what they are for: many presses, some of them still open at the end */
    EXPECT_GT(presses, STREAMS);
    EXPECT_GT(drained, STREAMS / 10);
}

/* ---- a module that does as it is asked, in the mode and set it is in ---- */

/* A module as the engine's lines leave it: it keeps the SMS mode, the character set and the
   coding scheme of the lines it accepted (it refuses some), echoes what it reads while its echo
   is on, takes a message's line and body in the form of its mode and set, and delivers messages
   in its own mode and set. It is opened left in either mode. */
struct Modem
{
    int mode = SMS_MODE_PDU;
    int set = SMS_TEXT_GSM;
    int csmp_dcs = 0;
    bool csdh = false;
    bool echo = true;
    enum { COMMAND, MESSAGE, PAYLOAD } entry = COMMAND;
    size_t payload = 0;
    std::string body; /* the body its "AT+CMGS=" line stands for */
};

/* What the module says for a block: its echo, then (after a report, perhaps) its answer. */
struct Reply
{
    std::string echo;
    std::string answer;
    bool setting = false; /* the mode or the set changed or may have: no indication between */
};

constexpr int MODEM_STREAMS = 300;
constexpr int MODEM_EVENTS = 120;
const char *const MODEM_SCA = "+8613800100500";

bool starts(const std::string &block, const char *prefix)
{
    return at_is_command(block.data(), block.size(), prefix);
}

/* The value behind "cmd" up to the line end, quotes dropped. */
std::string value_of(const std::string &block, const char *cmd)
{
    std::string v = block.substr(strlen(cmd));
    v = v.substr(0, v.find_first_of("\r\n"));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

/* The coding scheme of "AT+CSMP=<fo>,<vp>,<pid>,<dcs>". */
int csmp_dcs_of(const std::string &block)
{
    const std::string v = value_of(block, "AT+CSMP=");
    const size_t comma = v.rfind(',');
    return comma == std::string::npos ? -1 : atoi(v.c_str() + comma + 1);
}

/* A message's line must fit the module as it stands: the mode and, in Text mode, the set and
   the coding scheme the message was pressed for. The line and body are those the coder makes of
   the press in that mode and set. */
void take_message_line(Modem &m, const std::string &line)
{
    Press *p = open_press(true);
    ASSERT_NE(p, nullptr) << "a message's line with no press";
    EXPECT_EQ(m.mode, p->mode) << "the line went to a module in the other mode";
    if (p->mode == SMS_MODE_TEXT) {
        EXPECT_EQ(m.set, p->coding) << "the line went to a module in the other set";
        EXPECT_EQ(m.csmp_dcs, p->coding == SMS_TEXT_UCS2 ? 24 : 240)
            << "the module codes the message by another scheme";
    }
    char want_line[AT_LINE_CMGS_SIZE];
    char want_body[SMS_BODY_SIZE];
    pressed_message(p->mode, p->dest.c_str(), p->data.data(), (int)p->data.size(), p->coding,
                    sms_pdu_rec.sca, want_line, want_body);
    EXPECT_TRUE(line == want_line) << "want " << dlg::show(want_line);
    m.body = body_through_ctrl_z(want_body);
}

Reply modem_take(Modem &m, const std::string &block, Rng &rng)
{
    Reply r;
    const std::string OK = "\r\nOK\r\n", ERR = "\r\nERROR\r\n";
    if (block == "\x1B") { /* no echo: in entry it ends it, in command mode it is refused */
        r.answer = m.entry == Modem::MESSAGE ? OK : ERR;
        m.entry = Modem::COMMAND;
        return r;
    }
    if (m.echo)
        r.echo = echo::of(block);
    if (m.entry == Modem::MESSAGE) {
        EXPECT_TRUE(block == m.body) << "not the body the line stands for: " << dlg::show(block);
        m.entry = Modem::COMMAND;
        r.answer = "\r\n+CMGS: 5\r\n" + OK;
        return r;
    }
    if (m.entry == Modem::PAYLOAD) {
        EXPECT_EQ(block.size(), m.payload) << "written into a payload's entry";
        m.entry = Modem::COMMAND;
        r.answer = "\r\nSEND OK\r\n";
        return r;
    }
    const bool refuse = below(rng, 8) == 0;
    r.answer = refuse ? ERR : OK;
    if (starts(block, "AT+CMGF=")) {
        r.setting = true;
        if (!refuse)
            m.mode = value_of(block, "AT+CMGF=") == "1" ? SMS_MODE_TEXT : SMS_MODE_PDU;
    } else if (starts(block, "AT+CSCS=")) {
        r.setting = true;
        if (!refuse)
            m.set = value_of(block, "AT+CSCS=") == "UCS2" ? SMS_TEXT_UCS2 : SMS_TEXT_GSM;
    } else if (starts(block, "AT+CSMP=")) {
        if (!refuse)
            m.csmp_dcs = csmp_dcs_of(block);
    } else if (starts(block, "AT+CSDH=")) {
        if (!refuse)
            m.csdh = value_of(block, "AT+CSDH=") == "1";
    } else if (starts(block, "AT+CMGS=")) {
        take_message_line(m, block);
        r.answer = refuse ? "\r\n+CMS ERROR: 304\r\n" : "\r\n> ";
        if (!refuse)
            m.entry = Modem::MESSAGE;
    } else if (starts(block, "AT+CIPSEND=")) {
        m.entry = Modem::PAYLOAD;
        m.payload = (size_t)atoi(block.c_str() + 11);
        r.answer = below(rng, 5) == 0 ? "" : "> "; /* some modules send no prompt */
    } else if (starts(block, "AT+CSCA?")) {
        char hex[UCS2_NUMBER_SIZE];
        ucs2_hex_number(MODEM_SCA, hex);
        r.answer = "\r\n+CSCA: \"" + std::string(m.set == SMS_TEXT_UCS2 ? hex : MODEM_SCA) +
                   "\",145\r\n" + OK;
    } else if (starts(block, "AT+CIPSTART=")) {
        r.answer = OK + "\r\nCONNECT OK\r\n";
    } else if (starts(block, "AT+CIPCLOSE")) {
        r.answer = "\r\nCLOSE OK\r\n";
    } else if (starts(block, "AT+CIPSHUT")) {
        r.answer = "\r\nSHUT OK\r\n";
    } else {
        r.answer = OK;
    }
    return r;
}

/* Payloads and console lines the window may send: line ends, a CR followed by ">", and words
   the module says. */
const char *const modem_payloads[] = {
    "\r>SEND OK\r\n",
    "+1 SEND OK\r\n",
    "\r>\r\n+CMT: \"+1\",,\"24/12/01,10:00:00+32\"\r\nx\r\n",
    "\r>+IPD,3:abc",
    "\r>\r\n+CSCA: \"123\",145\r\n",
    "OK\r\n",
    "\r\nERROR\r\n",
    "a\r>\r\nRING\r\n",
    "> \r\n",
};

const char *const modem_console[] = {
    "AT+CMGF=0\r\n",           "AT+CMGF=1\r\n",
    "AT+CSCS=\"GSM\"\r\n",     "AT+CSCS=\"UCS2\"\r\n",
    "AT+CSMP=17,167,0,0\r\n",  "AT+CSMP=17,167,0,240\r\n",
    "AT+CSMP=17,167,0,24\r\n", "AT+CSQ\r\n",
};

void modem_act(Rng &rng)
{
    switch (below(rng, 9)) {
    case 0:
    case 1:
        press_sms(sms_choices[below(rng, sizeof sms_choices / sizeof sms_choices[0])]);
        break;
    case 2: {
        const char *p = pick(rng, modem_payloads);
        press_payload((const uint8_t *)p, (int)strlen(p));
        break;
    }
    case 3:
    case 4:
        at_console_send(pick(rng, modem_console));
        break;
    case 5:
        mode_control(rng);
        break;
    case 6:
        sms_text_coding = sms_text_coding == SMS_TEXT_UCS2 ? SMS_TEXT_GSM : SMS_TEXT_UCS2;
        break;
    case 7:
        gprs_connect_start();
        break;
    default:
        gprs_close_start();
    }
}

/* A message as the store must hold it. */
struct Delivered
{
    int kind;
    std::string sender;
    std::string data;
};

/* An indication in the module's mode and set, and how the store must hold it. */
std::string indication(const Modem &m, Rng &rng, Delivered *d)
{
    d->kind = m.mode;
    if (m.mode == SMS_MODE_PDU) {
        const std::string unit = pick(rng, units);
        SmsPduRecord rec;
        memset(&rec, 0, sizeof rec);
        const int udl = pdu_decode_deliver(unit.c_str(), &rec);
        if (udl == PDU_REFUSED)
            return indication(m, rng, d);
        d->sender = rec.tpa;
        d->data.assign((const char *)rec.ud, (size_t)udl);
        const char *alpha = m.set == SMS_TEXT_GSM && below(rng, 2) ? "\"Li, Wei\"" : "";
        const size_t sca_octets = (size_t)strtol(unit.substr(0, 2).c_str(), nullptr, 16);
        return "\r\n+CMT: " + std::string(alpha) + "," +
               std::to_string(unit.size() / 2 - 1 - sca_octets) + "\r\n" + unit + "\r\n";
    }
    std::string text;
    for (size_t n = 1 + below(rng, 5); n > 0; --n) {
        text += pick(rng, words);
        text += m.csdh && below(rng, 3) == 0 ? "\r\n" : " ";
    }
    for (char &c : text)
        if (c == '"')
            c = '\'';
    const char *number = "+8613800138000";
    std::string sender = number, body = text, alpha = "\"Li, Wei\"";
    if (m.set == SMS_TEXT_UCS2) {
        char hex[UCS2_NUMBER_SIZE];
        ucs2_hex_number(number, hex);
        sender = hex;
        body.clear();
        for (unsigned char c : text) {
            char pair[8];
            snprintf(pair, sizeof pair, "00%02X", c);
            body += pair;
        }
        alpha.clear();
    }
    std::string header =
        "+CMT: \"" + sender + "\"," + (below(rng, 2) ? alpha : "") + ",\"24/12/01,10:00:00+32\"";
    if (m.csdh)
        header += ",145,4,0," + std::string(m.set == SMS_TEXT_UCS2 ? "8" : "0") +
                  ",\"+8613800100500\",145," +
                  std::to_string(m.set == SMS_TEXT_UCS2 ? body.size() / 4 : body.size());
    const std::string cmt = header + "\r\n" + body + "\r\n";
    SmsTextRecord rec;
    memset(&rec, 0, sizeof rec);
    rec.coding = (uint8_t)m.set;
    const int len = sms_text_read(cmt.data(), (int)cmt.size(), &rec, nullptr, nullptr, 0);
    d->sender = rec.tpa;
    d->data.assign((const char *)rec.text, (size_t)len);
    return "\r\n" + cmt;
}

/* A frame of the peer's: line ends, ">" and words the module says. */
std::string peer_frame(Rng &rng, std::string *data)
{
    data->clear();
    for (size_t n = 1 + below(rng, 4); n > 0; --n)
        *data += below(rng, 3) == 0 ? "\r>" : pick(rng, words);
    return "\r\n+IPD," + std::to_string(data->size()) + ":" + *data;
}

/* Every stream: no answer is taken from an echo (once the echo has come the engine writes
   nothing until the module's answer has), every message the module delivers is stored once, in
   its mode, every frame once, the service centre is only one the module gave, and each message's
   line and body fit the mode and set the module is in when it takes them, console lines that
   change them between the steps of a send included. */
TEST(Stream, AModuleThatDoesAsItIsAskedIsFollowed)
{
    int lines = 0, delivered_total = 0, console_between = 0;
    for (int seed = 1; seed <= MODEM_STREAMS; ++seed) {
        SCOPED_TRACE("stream seed " + std::to_string(seed));
        Rng rng((unsigned)seed * 131u);
        core_reset_for_test();
        model = ModuleModel();
        Modem m;
        m.mode = below(rng, 2) ? SMS_MODE_TEXT : SMS_MODE_PDU;
        m.csdh = below(rng, 2) == 0;
        m.csmp_dcs = below(rng, 2) ? 0 : 240;
        m.echo = seed % 3 != 0;
        SCOPED_TRACE(std::string(m.echo ? "echo on" : "echo off") + ", module in " +
                     (m.mode == SMS_MODE_TEXT ? "Text" : "PDU") + " mode");
        sms_mode = below(rng, 2) ? SMS_MODE_TEXT : SMS_MODE_PDU;
        std::vector<Delivered> want;
        std::vector<std::string> frames;
        std::vector<SmsRxMessage> got;
        std::vector<std::string> got_frames;
        std::vector<std::string> scas = {""};
        for (const char *unit : units) {
            SmsPduRecord rec;
            if (pdu_decode_deliver(unit, &rec) != PDU_REFUSED)
                scas.push_back(rec.sca);
        }
        scas.push_back(MODEM_SCA + 1);
        size_t taken = 0, checked = 0;
        at_init_start();

        auto feed = [&](const std::string &bytes) {
            std::vector<size_t> cuts = dlg::random_cuts(rng, bytes.size(), 1 + below(rng, 4));
            dlg::feed_cut(bytes, cuts);
            SmsRxMessage msg;
            uint32_t lost = 0;
            while (sms_rx_take(&msg, &lost))
                got.push_back(msg);
            EXPECT_EQ(lost, 0u);
            uint8_t frame[GPRS_RX_FRAME_MAX];
            for (int32_t n; (n = gprs_rx_take(frame, sizeof frame, &lost)) >= 0;)
                got_frames.emplace_back((const char *)frame, (size_t)n);
            EXPECT_TRUE(std::find(scas.begin(), scas.end(), sms_pdu_rec.sca) != scas.end())
                << "a service centre the module never gave: " << sms_pdu_rec.sca;
        };
        /* every block the engine wrote, in order, as the module takes it */
        auto answer_writes = [&] {
            const std::vector<std::string> &blocks = capture::blocks();
            for (int guard = 0; taken < blocks.size() && guard < 1000; ++guard) {
                const std::string block = blocks[taken++];
                SCOPED_TRACE("block " + dlg::show(block));
                if (starts(block, "AT+CMGS="))
                    lines++;
                if (starts(block, "AT+CSQ") || starts(block, "AT+CMGF=") ||
                    starts(block, "AT+CSCS=") || starts(block, "AT+CSMP="))
                    console_between += at_task == AT_TASK_SMS_SEND;
                const Reply r = modem_take(m, block, rng);
                const size_t before = blocks.size();
                if (!r.echo.empty())
                    feed(r.echo);
                if (!r.setting && m.entry == Modem::COMMAND && below(rng, 5) == 0) {
                    want.push_back({});
                    feed(indication(m, rng, &want.back()));
                }
                for (int pass = 0; pass < 3; ++pass)
                    at_poll();
                ASSERT_EQ(blocks.size(), before)
                    << "written before the module answered: " << dlg::show(blocks.back());
                if (r.answer.empty()) {
                    /* no prompt: the payload goes at the line's timeout */
                    for (int tick = 0; tick < 8 && blocks.size() == before; ++tick) {
                        at_second_tick = 1;
                        at_poll();
                    }
                    ASSERT_GT(blocks.size(), before) << "the payload never went";
                    continue;
                }
                feed(r.answer);
            }
        };

        for (int e = 0; e < MODEM_EVENTS && !HasFailure(); ++e) {
            switch (below(rng, 7)) {
            case 0:
            case 1: {
                Rng act_rng((unsigned)rng());
                modem_act(act_rng);
                break;
            }
            case 2:
                if (m.entry == Modem::COMMAND) {
                    want.push_back({});
                    std::string ind = indication(m, rng, &want.back());
                    size_t g = got.size();
                    feed(ind);
                    if (getenv("DBG"))
                        fprintf(stderr, "IND cmgf=%d mode=%d stored=%d %s\n", sms_cmgf, sms_mode,
                                (int)(got.size() - g), dlg::show(ind).c_str());
                }
                break;
            case 3: {
                std::string data;
                feed(peer_frame(rng, &data));
                frames.push_back(data);
                break;
            }
            default:
                at_poll();
            }
            answer_writes();
            check_press(checked);
            checked = capture::blocks().size();
        }
        /* the module answers until every task is done */
        for (int round = 0; round < 200 && !HasFailure() && (any_task_raised() || at_waiting == 1);
             ++round) {
            at_poll();
            answer_writes();
            check_press(checked);
            checked = capture::blocks().size();
        }
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(got.size(), want.size()) << "a message the module delivered was not stored once";
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            EXPECT_EQ(got[i].kind, want[i].kind) << "read in the other mode";
            EXPECT_STREQ(got[i].sender, want[i].sender.c_str());
            EXPECT_TRUE(std::string((const char *)got[i].data, got[i].len) == want[i].data)
                << "stored " << dlg::show(std::string((const char *)got[i].data, got[i].len))
                << ", want " << dlg::show(want[i].data);
        }
        EXPECT_EQ(got_frames, frames);
        delivered_total += (int)want.size();
        if (HasFailure())
            return;
    }
    /* the streams do what they are for */
    EXPECT_GT(lines, MODEM_STREAMS / 2);
    EXPECT_GT(delivered_total, MODEM_STREAMS);
    EXPECT_GT(console_between, MODEM_STREAMS / 10);
}

} // namespace
