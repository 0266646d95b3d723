// The smoothed play cursor of a real device's ring, from the device's
// reports of what is heard: it stands until the ring's first byte is heard,
// runs on at the play rate from the latest report but never past what the
// device has taken, and never goes back when a report says less.
#include <gtest/gtest.h>

#include "platform/sound_ring.h"

namespace {

void discard(const uint8_t*, uint32_t, void*) {}

constexpr int64_t second_ns = 1000000000;
constexpr uint64_t second_bytes = 176400;

TEST(HeardCursor, FollowsTheReportsWithinWhatWasTaken) {
    PlatSoundDevice device{false, nullptr, nullptr};
    PlatSoundBuffer* buffer = sound_ring_create(&device, 176400);
    sound_ring_set_position(buffer, 0);
    sound_ring_play(buffer);
    sound_ring_take(buffer, 8192, discard, nullptr);
    EXPECT_EQ(sound_ring_position(buffer, true), 0u) << "no report yet: nothing is heard";

    const struct {
        const char* what;
        uint32_t take;      // bytes the device takes before the report
        uint64_t behind;    // the report: heard this far short of all taken...
        int64_t ago_ns;     // ...this long ago
        uint32_t least, most;  // the cursor, as time runs on while the test does
    } steps[] = {
        {"the first byte is heard ten seconds from now", 0, 8192 + 10 * second_bytes, 0, 0, 0},
        {"heard 4096 bytes short a second ago: runs on to what was taken", 0, 4096, second_ns, 8192, 8192},
        {"a report of less does not take the cursor back", 4096, 12288, 0, 8192, 8192},
        // 188688 taken
        {"half a second after byte 4096", 176400, 188688 - 4096, second_ns / 2, 4096 + 88200, 176400 - 1},
        // 365088 taken: 12288 round the ring twice
        {"round the ring: the offset wraps", 176400, 4096, 0, 8192, 12288},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.take) sound_ring_take(buffer, step.take, discard, nullptr);
        sound_ring_heard(buffer, step.behind, sound_clock_ns() - step.ago_ns);
        const uint32_t cursor = sound_ring_position(buffer, true);
        EXPECT_GE(cursor, step.least);
        EXPECT_LE(cursor, step.most);
    }
    delete buffer;
}

}  // namespace
