/*
 * Builds the rows of a scripted dialogue and plays them against the engine. run() resets the core
 * and applies setup, then walks the rows: it polls the scheduler for writes, feeds answers through
 * the receive buffer and scanner, ticks, and calls the test's functions, stopping at the first
 * wrong or missing write. play() runs the rows once with whole answers and snapshots every engine
 * global, the kept receive text and the writes. It then replays them with answers cut at seeded
 * offsets and compares each end state to that first one.
 */
#include "dialogue.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "at_engine.h"
#include "capture.h"

namespace dlg {

Row W(const std::string &bytes)
{
    return Row{WRITE, bytes, 0, {}};
}

Row A(const std::string &bytes)
{
    return Row{ANSWER, bytes, 0, {}};
}

Row A1(const std::string &bytes)
{
    return Row{ANSWER_WHOLE, bytes, 0, {}};
}

Row T(int n)
{
    return Row{TICK, {}, n, {}};
}

Row Idle(int passes)
{
    return Row{IDLE, {}, passes, {}};
}

Row Do(std::function<void()> fn)
{
    return Row{ACT, {}, 0, std::move(fn)};
}

Row Check(std::function<void()> fn)
{
    return Row{CHECK, {}, 0, std::move(fn)};
}

std::string show(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += (char)c;
    }
    return out;
}

void feed_cut(const std::string &bytes, const std::vector<size_t> &cuts)
{
    size_t from = 0;
    for (size_t cut : cuts) {
        // Each cut is an absolute offset: for "ABCDE" with cuts {2,4} the reads are "AB" and "CD"
        // here, then "E" below.
        feed(bytes.substr(from, cut - from));
        from = cut;
    }
    feed(bytes.substr(from));
}

std::vector<size_t> random_cuts(std::mt19937 &rng, size_t size, size_t pieces)
{
    std::vector<size_t> cuts;
    // An answer of 0 or 1 byte has no inner offset to cut at, so it is fed whole.
    if (size < 2)
        return cuts;
    for (size_t i = 1; i < pieces; ++i)
        cuts.push_back(1 + rng() % (size - 1));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

void feed(const std::string &bytes)
{
    size_t at = 0;
    // A do-while, so an empty piece still scans once after copying nothing.
    do {
        size_t n = bytes.size() - at;
        size_t room = (size_t)at_rx_room();
        if (n > room)
            n = room;
        // The bytes are appended at the fill offset, and the fill and the length both grow by the
        // same count before the scan sees them.
        memcpy(at_rx_buf + *at_rx_fill, bytes.data() + at, n);
        *at_rx_fill += (int32_t)n;
        *at_rx_len += (uint32_t)n;
        at_scan(at_rx_buf, at_rx_len, at_rx_fill);
        at += n;
    } while (at < bytes.size());
}

namespace {

/* Everything the engine keeps, field by field, to compare end states. */
struct Field
{
    const char *name;
    const void *addr;
    size_t size;
};

// Each entry names a global and spans all its bytes, so arrays and records compare byte by byte,
// padding included.
#define FIELD(x)                                                                                   \
    Field                                                                                          \
    {                                                                                              \
#x, &(x), sizeof(x)                                                                        \
    }

const Field fields[] = {
    FIELD(at_waiting),         FIELD(at_expect),        FIELD(at_ticks),
    FIELD(at_step_ok),         FIELD(at_task),          FIELD(at_second_tick),
    FIELD(at_rx_len_store),    FIELD(at_rx_fill_store), FIELD(task_init),
    FIELD(task_sms_send),      FIELD(evt_sms_received), FIELD(evt_gprs_data),
    FIELD(task_gprs_connect),  FIELD(task_gprs_close),  FIELD(task_gprs_send),
    FIELD(call_ringing),       FIELD(call_active),      FIELD(clip_number),
    FIELD(clip_ready),         FIELD(sms_cscs),         FIELD(sms_mode),
    FIELD(sms_pdu_dcs),        FIELD(sms_text_coding),  FIELD(sms_pdu_rec),
    FIELD(sms_text_rec),       FIELD(gprs_udp),         FIELD(gprs_host),
    FIELD(gprs_port),          FIELD(gprs_tx_data),     FIELD(gprs_tx_len),
    FIELD(gprs_rx_data),       FIELD(gprs_rx_len),      FIELD(at_task_step),
    FIELD(sms_out_mode),       FIELD(sms_out_pdu),      FIELD(sms_out_text),
    FIELD(sms_out_line),       FIELD(sms_body),         FIELD(at_cmd_task),
    FIELD(at_entry),           FIELD(at_held),          FIELD(at_held_count),
    FIELD(at_console_waiting), FIELD(sms_cmgf),         FIELD(sms_recheck),
};

} // namespace

State snapshot()
{
    State s;
    for (const Field &f : fields)
        s.values.emplace_back((const char *)f.addr, f.size);
    // Only the first *at_rx_len bytes count; whatever lies past them in the buffer stays out of
    // the comparison.
    s.kept.assign(at_rx_buf, *at_rx_len);
    s.writes = capture::blocks();
    return s;
}

void compare(const State &want, const State &got)
{
    // Relies on both states coming from snapshot(), which puts one value per entry of fields in
    // the same order.
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        EXPECT_TRUE(want.values[i] == got.values[i]) << "state differs in " << fields[i].name;
    EXPECT_EQ(show(want.kept), show(got.kept)) << "kept receive text differs";
    EXPECT_EQ(want.writes.size(), got.writes.size()) << "number of writes differs";
    for (size_t i = 0; i < want.writes.size() && i < got.writes.size(); ++i)
        EXPECT_EQ(show(want.writes[i]), show(got.writes[i])) << "write " << i << " differs";
}

namespace {

/* Cut replays of each dialogue, and the most reads an answer is cut into. */
constexpr int REPLAYS = 16;
constexpr size_t PIECES_MAX = 8;

/* rng: where each answer is cut, or null for whole answers. */
void run(const std::vector<Row> &rows, const std::function<void()> &setup, std::mt19937 *rng)
{
    core_reset_for_test();
    if (setup)
        setup();
    size_t taken = 0; /* blocks of capture::blocks() already matched by W rows */
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row &row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r + 1) + " " + show(row.bytes));
        switch (row.kind) {
        case WRITE: {
            // At most PASSES_MAX polls, stopping as soon as one new block appears; a block already
            // waiting from a tick or a call takes no pass at all.
            for (int pass = 0; pass < PASSES_MAX && taken == capture::blocks().size(); ++pass)
                at_poll();
            if (taken == capture::blocks().size()) {
                ADD_FAILURE() << "nothing written, wanted " << show(row.bytes);
                // Returns at the first wrong or missing write, since every later row would compare
                // against shifted blocks.
                return;
            }
            const std::string &got = capture::blocks()[taken++];
            if (got != row.bytes) {
                ADD_FAILURE() << "wrote " << show(got) << "\nwanted " << show(row.bytes);
                return;
            }
            break;
        }
        case ANSWER:
            if (rng != nullptr) {
                // pieces lies in 2..PIECES_MAX: with PIECES_MAX 8 the modulus 7 gives 0..6, plus 2
                // gives 2..8.
                size_t pieces = 2 + (*rng)() % (PIECES_MAX - 1);
                std::vector<size_t> cuts = random_cuts(*rng, row.bytes.size(), pieces);
                // The count traced is the reads actually fed, after duplicate offsets were merged.
                SCOPED_TRACE("cut into " + std::to_string(cuts.size() + 1) + " reads");
                feed_cut(row.bytes, cuts);
            } else {
                feed(row.bytes);
            }
            break;
        case ANSWER_WHOLE:
            feed(row.bytes);
            break;
        case TICK:
            for (int i = 0; i < row.count; ++i)
                at_tick();
            break;
        case IDLE:
            for (int i = 0; i < row.count; ++i)
                at_poll();
            // Any block that appeared during these polls fails the row, even one a poll wrote
            // before the last.
            if (taken != capture::blocks().size()) {
                ADD_FAILURE() << "unexpected write " << show(capture::blocks()[taken]);
                return;
            }
            break;
        case ACT:
        case CHECK:
            row.fn();
            break;
        }
    }
    // Blocks still unmatched after the last row also fail the run.
    if (taken != capture::blocks().size())
        ADD_FAILURE() << "unexpected write at the end " << show(capture::blocks()[taken]);
}

} // namespace

void play(const std::vector<Row> &rows, const std::function<void()> &setup)
{
    run(rows, setup, nullptr);
    // Without a clean whole run, its snapshot is no reference, so no replay is made.
    if (::testing::Test::HasFailure())
        return;
    const State whole = snapshot();
    for (int seed = 1; seed <= REPLAYS; ++seed) {
        SCOPED_TRACE("answers cut with seed " + std::to_string(seed));
        // Fixed seeds 1..REPLAYS, so a failing cut pattern is reproduced by rerunning with the
        // same seed.
        std::mt19937 rng((unsigned)seed);
        run(rows, setup, &rng);
        compare(whole, snapshot());
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace dlg
