// Counting the bytes a device has played from the moves of its play cursor,
// as a device that keeps its own ring (DirectSound) needs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sound_ring.h"

namespace {

struct FakeCursor {
    uint32_t next;
    bool answers = true;
};

bool read_fake(void* user, uint32_t* cursor) {
    auto* fake = static_cast<FakeCursor*>(user);
    *cursor = fake->next;
    return fake->answers;
}

TEST(CursorCount, CountsEachMoveForwardRoundTheRing) {
    struct Step {
        uint32_t cursor;
        bool answers;
        uint32_t seen;
        uint64_t consumed;
    };
    // A ring of 1000 bytes, the cursor set to 900.
    const Step steps[] = {
        {900, true, 900, 0},     // not moved
        {950, true, 950, 50},
        {50, true, 50, 150},     // wrapped
        {50, true, 50, 150},     // equal: no move, not a whole ring
        {1040, true, 40, 1140},  // a cursor past the end is taken modulo the ring
        {500, false, 40, 1140},  // the device would not say: nothing counted
        {39, true, 39, 2139},    // one byte short of a whole ring
    };
    SoundCursorCount count;
    count.size = 1000;
    sound_cursor_reset(&count, 1900);
    for (const Step& step : steps) {
        FakeCursor fake{step.cursor, step.answers};
        uint64_t consumed = 0;
        EXPECT_EQ(sound_cursor_look(&count, read_fake, &fake, &consumed), step.seen) << step.cursor;
        EXPECT_EQ(consumed, step.consumed) << step.cursor;
    }
    sound_cursor_reset(&count, 10);
    FakeCursor fake{30};
    uint64_t consumed = 99;
    EXPECT_EQ(sound_cursor_look(&count, read_fake, &fake, &consumed), 30u);
    EXPECT_EQ(consumed, 20u) << "the reset starts the count again";
}

// A device whose cursor moves a little between any two reads, looked at by
// two threads at once (the streaming thread and the clock): every move is
// counted exactly once, and no look sees the count go back. A read made
// before another thread's later one but counted after it would add most of a
// ring.
std::atomic<uint64_t> device_bytes;

bool read_moving(void*, uint32_t* cursor) {
    *cursor = uint32_t(device_bytes.fetch_add(12) + 12);
    return true;
}

TEST(CursorCount, TwoThreadsLookingCountEveryMoveOnce) {
    SoundCursorCount count;
    count.size = 176400;
    device_bytes = 0;
    sound_cursor_reset(&count, 0);
    auto looker = [&count](bool* monotonic) {
        uint64_t last = 0;
        for (int i = 0; i < 20000; ++i) {
            uint64_t consumed = 0;
            sound_cursor_look(&count, read_moving, nullptr, &consumed);
            if (consumed < last) *monotonic = false;
            last = consumed;
        }
    };
    bool first_monotonic = true, second_monotonic = true;
    std::thread other(looker, &second_monotonic);
    looker(&first_monotonic);
    other.join();
    uint64_t consumed = 0;
    sound_cursor_look(&count, read_moving, nullptr, &consumed);
    EXPECT_EQ(consumed, device_bytes.load());
    EXPECT_TRUE(first_monotonic);
    EXPECT_TRUE(second_monotonic);
}

}  // namespace
