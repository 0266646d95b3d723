// The ring and clock arithmetic, without a device.
#include <gtest/gtest.h>

#include "music/ring_clock.h"

namespace {

TEST(RingFreeBytes, RunsFromWriteOffsetToCursorWrapping) {
    struct Case {
        uint32_t write_offset, cursor, free_bytes;
    };
    const Case cases[] = {
        {1000, 5000, 4000},          // cursor ahead, no wrap
        {13600, 5000, 167800},       // cursor behind: the region wraps
        {172400, 1000, 5000},
        {176399, 0, 1},
        {5000, 5000, ring_bytes},    // equal: everything written was played
        {0, 0, ring_bytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ring_free_bytes(c.write_offset, c.cursor), c.free_bytes)
            << "W " << c.write_offset << " P " << c.cursor;
}

TEST(Clock, CountsFramesPlayedFromTheCursor) {
    struct Case {
        uint64_t bytes_written;
        uint32_t cursor;
        uint64_t frames;
    };
    const Case cases[] = {
        {190000, 5000, 45350},        // W 13600
        {172400, 1000, 250},          // W 172400, a wrapped region of 5000
        {172304, 0, 0},               // right after the first fill: nothing played
        {172304, 4, 1},               // each 4 bytes of cursor motion is one frame
        {172304, 7, 1},               // a partial frame does not count
        {190000, 13600, 47500},       // cursor at W: every written byte counts as played
        {190000, 13604, 3401},        // cursor past W: the ring replays and a second is lost
    };
    for (const Case& c : cases) {
        const uint32_t write_offset = uint32_t(c.bytes_written % ring_bytes);
        EXPECT_EQ(clock_frames(c.bytes_written, ring_free_bytes(write_offset, c.cursor)), c.frames)
            << "T " << c.bytes_written << " P " << c.cursor;
    }
}

TEST(Clock, ConvertsFramesToSecondsPlusTheStartOffset) {
    EXPECT_NEAR(clock_seconds(45350, 0.0f), 1.02834, 1e-5);
    EXPECT_NEAR(clock_seconds(250, 0.0f), 0.00567, 1e-5);
    EXPECT_EQ(clock_seconds(0, 12.5f), 12.5f);
    EXPECT_EQ(clock_seconds(44100 * 90, 0.0f), 90.0f);
}

}  // namespace
