/*
 * A scripted module for engine tests. A dialogue is a table of rows: a block the engine must
 * write (exact bytes), an answer the module gives (fed into the receive buffer and scanned as
 * the window does), one-second ticks, passes in which nothing may be written, and actions and
 * checks of the test. The scheduler, the scanner and the tick are driven directly, with no
 * sleeping.
 *
 * play() runs a dialogue once whole, then again with each answer cut at seeded random offsets
 * into several reads, and requires the same writes and the same end state every time.
 */
#ifndef TEST_DIALOGUE_H
#define TEST_DIALOGUE_H

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dlg {

enum RowKind { WRITE, ANSWER, ANSWER_WHOLE, TICK, IDLE, ACT, CHECK };

struct Row
{
    RowKind kind;
    std::string bytes;
    int count;
    std::function<void()> fn;
};

/* Passes a W row may take before the block must have been written. */
constexpr int PASSES_MAX = 3;

/* The engine writes these bytes next: a block already written (by a tick or a call function)
   or one written within PASSES_MAX scheduler passes. */
Row W(const std::string &bytes);
/* The module answers; replays cut it into several reads. */
Row A(const std::string &bytes);
/* An answer whose responses must come in one read (the point is what one read does). */
Row A1(const std::string &bytes);
/* n one-second ticks (at_tick). */
Row T(int n = 1);
/* n scheduler passes in which nothing is written. */
Row Idle(int passes = PASSES_MAX);
/* The window acts: a starter, a call function, a setting. */
Row Do(std::function<void()> fn);
Row Check(std::function<void()> fn);

/* Plays rows after core_reset_for_test() and setup, whole and cut. */
void play(const std::vector<Row> &rows, const std::function<void()> &setup = {});

/* Feeds bytes into the receive buffer as the window does (at most at_rx_room() bytes a read)
   and scans after each read. */
void feed(const std::string &bytes);

/* The same bytes fed as reads that end at each of the ascending offsets in cuts. */
void feed_cut(const std::string &bytes, const std::vector<size_t> &cuts);
/* Up to pieces - 1 distinct ascending offsets inside 1..size - 1. */
std::vector<size_t> random_cuts(std::mt19937 &rng, size_t size, size_t pieces);

/* Everything the engine keeps, the part of a response kept for the next read, and every block
   written so far. */
struct State
{
    std::vector<std::string> values;
    std::string kept;
    std::vector<std::string> writes;
};
State snapshot();
/* A failure for every field, the kept part and the writes in which got differs from want. */
void compare(const State &want, const State &got);

/* bytes with CR, LF, Ctrl-Z and other control bytes spelled out, for messages. */
std::string show(const std::string &bytes);

} // namespace dlg

#endif
