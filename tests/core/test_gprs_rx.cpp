/* The GPRS receive store: frames whole and in order, the oldest dropped whole and counted when
   it is full, wrapping at the ring's end; and the frames the scanner puts into it. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "at_engine.h"
#include "capture.h"
#include "dialogue.h"
#include "gprs_rx.h"

namespace {

/* A frame of n bytes that differs from every other frame of another seed. */
std::string frame(size_t n, int seed)
{
    std::string f(n, '\0');
    for (size_t i = 0; i < n; ++i)
        f[i] = char((i * 7 + (size_t)seed * 131) % 256); /* zero bytes included */
    return f;
}

void put(const std::string &f)
{
    gprs_rx_put((const uint8_t *)f.data(), (uint32_t)f.size());
}

/* What the window sees: "[N lost]" for dropped bytes, then each frame, until the store is
   empty. */
std::vector<std::string> takeAll()
{
    std::vector<std::string> got;
    for (;;) {
        uint8_t buf[GPRS_RX_FRAME_MAX];
        uint32_t lost = 0;
        int32_t n = gprs_rx_take(buf, sizeof buf, &lost);
        if (lost > 0)
            got.push_back("[" + std::to_string(lost) + " lost]");
        if (n < 0)
            return got;
        got.emplace_back((const char *)buf, (size_t)n);
    }
}

class GprsRx : public ::testing::Test
{
protected:
    void SetUp() override { core_reset_for_test(); }
};

TEST_F(GprsRx, FramesComeOutWholeAndInOrder)
{
    const size_t sizes[] = {1, 0, 255, 256, 1460, GPRS_RX_FRAME_MAX};
    std::vector<std::string> want;
    for (size_t n : sizes) {
        want.push_back(frame(n, (int)want.size()));
        put(want.back());
    }
    EXPECT_EQ(takeAll(), want);
    EXPECT_EQ(gprs_rx_used, 0u);
    EXPECT_EQ(takeAll(), std::vector<std::string>{});
}

/* Each full-size frame takes its length too: seven fit, the three oldest go whole. */
TEST_F(GprsRx, FullStoreDropsTheOldestWholeAndCountsThem)
{
    const int fit = GPRS_RX_STORE_SIZE / (GPRS_RX_HEAD_SIZE + GPRS_RX_FRAME_MAX);
    ASSERT_EQ(fit, 7);
    std::vector<std::string> frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(frame(GPRS_RX_FRAME_MAX, i));
        put(frames.back());
    }
    std::vector<std::string> want = {"[" + std::to_string(3 * GPRS_RX_FRAME_MAX) + " lost]"};
    want.insert(want.end(), frames.begin() + 3, frames.end());
    EXPECT_EQ(takeAll(), want);
}

/* The count stands where the dropped frames stood: behind what was taken before them, in
   front of what follows them, and only once. */
TEST_F(GprsRx, LostCountStandsWhereTheFramesWere)
{
    const std::string first = frame(100, 1);
    put(first);
    uint8_t buf[GPRS_RX_FRAME_MAX];
    uint32_t lost = 99;
    ASSERT_EQ(gprs_rx_take(buf, sizeof buf, &lost), 100);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(std::string((const char *)buf, 100), first);

    std::vector<std::string> frames;
    for (int i = 0; i < 9; ++i) {
        frames.push_back(frame(2000, 10 + i));
        put(frames.back());
    }
    /* 2002 bytes a frame: eight fit, the first of the nine went */
    std::vector<std::string> want = {"[2000 lost]"};
    want.insert(want.end(), frames.begin() + 1, frames.end());
    EXPECT_EQ(takeAll(), want);
    put("x");
    EXPECT_EQ(takeAll(), std::vector<std::string>{"x"});
}

/* Frames of odd sizes put and taken in turn cross the ring's end many times, at every
   offset of their length and data. */
TEST_F(GprsRx, FramesAcrossTheRingEndStayWhole)
{
    std::vector<std::string> pending;
    size_t taken = 0, wrapped = 0;
    for (int i = 0; i < 400; ++i) {
        const uint32_t before = gprs_rx_first + gprs_rx_used;
        pending.push_back(frame(1 + (size_t)(i * 37) % 997, i));
        put(pending.back());
        if ((before % GPRS_RX_STORE_SIZE) + GPRS_RX_HEAD_SIZE + pending.back().size() >
            GPRS_RX_STORE_SIZE)
            wrapped++;
        if (i % 3 == 2) {
            const std::vector<std::string> got = takeAll();
            ASSERT_EQ(got, pending) << "round " << i;
            taken += got.size();
            pending.clear();
        }
    }
    EXPECT_GT(wrapped, 10u);
    EXPECT_GT(taken, 390u);
}

/* A frame longer than the scanner takes, or than the caller's buffer, is bounded. */
TEST_F(GprsRx, OverlongFramesAreBounded)
{
    const std::string big(GPRS_RX_FRAME_MAX + 1, 'b');
    put(big);
    put("ok");
    EXPECT_EQ(takeAll(),
              (std::vector<std::string>{"[" + std::to_string(big.size()) + " lost]", "ok"}));

    put(frame(300, 1));
    uint8_t small[16];
    uint32_t lost = 0;
    EXPECT_EQ(gprs_rx_take(small, sizeof small, &lost), 16);
    EXPECT_EQ(std::string((const char *)small, 16), frame(300, 1).substr(0, 16));
    EXPECT_EQ(gprs_rx_used, 0u);
}

/* The engine's reset (a timeout, a closed port) leaves what has arrived. */
TEST_F(GprsRx, SurvivesTheEnginesReset)
{
    put("kept");
    at_reset_all();
    EXPECT_EQ(takeAll(), std::vector<std::string>{"kept"});
}

/* Every frame the scanner takes lands in the store, however the reads cut it: a frame longer
   than gprs_rx_data only there, a short one also as the last frame. */
TEST_F(GprsRx, ScannedFramesReachTheStoreWhole)
{
    const size_t sizes[] = {1, 255, 256, 1460, GPRS_RX_FRAME_MAX};
    std::string stream;
    std::vector<std::string> want;
    for (size_t n : sizes) {
        want.push_back(frame(n, (int)n));
        stream += "\r\n+IPD," + std::to_string(n) + ":" + want.back() + "\r\n";
    }
    stream += "\r\nOK\r\n";
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        core_reset_for_test();
        dlg::feed_cut(stream, round == 0 ? std::vector<size_t>{}
                                         : dlg::random_cuts(rng, stream.size(), 12));
        EXPECT_EQ(takeAll(), want);
        EXPECT_EQ(at_rx_len_store, 0u);
    }
    EXPECT_EQ(gprs_rx_len, 255);
    EXPECT_EQ(evt_gprs_data, 1);
}

} // namespace
