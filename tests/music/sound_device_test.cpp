// The real sound device through the platform layer, as the streaming thread
// uses it: the one-second ring locked whole and in wrapping stretches, and a
// looping play cursor that moves on its own and stays inside the ring.
// (Linux: SDL's dummy driver; Windows: DirectSound, under Wine a PulseAudio
// null sink.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sound.h"

namespace {

constexpr uint32_t ring = 176400;

struct RealDevice {
    PlatSoundDevice* device = plat_sound_device_open(nullptr);
    PlatSoundBuffer* buffer = device ? plat_sound_buffer_create(device, ring) : nullptr;
    ~RealDevice() {
        if (device) plat_sound_device_close(device);  // releases the ring too
    }
};

TEST(SoundDevice, LocksTheWholeRingAndWrappingStretches) {
    RealDevice real;
    ASSERT_NE(real.device, nullptr);
    ASSERT_NE(real.buffer, nullptr);
    EXPECT_EQ(plat_sound_buffer_create(real.device, ring), nullptr) << "one ring per device";

    const struct {
        uint32_t offset, bytes;
        bool entire;
        uint32_t size1, size2;
    } cases[] = {
        {0, ring, true, ring, 0},
        {0, 4, true, ring, 0},  // the whole ring whatever the count says
        {172400, 8000, false, 4000, 4000},
        {ring - 4, 4, false, 4, 0},
        {4, ring, false, ring - 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes << (c.entire ? " entire" : ""));
        PlatSoundLock lock{};
        ASSERT_TRUE(plat_sound_buffer_lock(real.buffer, c.offset, c.bytes, c.entire, &lock));
        EXPECT_EQ(lock.size1, c.size1);
        EXPECT_EQ(lock.size2, c.size2);
        EXPECT_EQ(lock.part2 == nullptr, c.size2 == 0);
        std::memset(lock.part1, 0x11, lock.size1);
        if (lock.part2) std::memset(lock.part2, 0x22, lock.size2);
        plat_sound_buffer_unlock(real.buffer, &lock);
    }
    PlatSoundLock lock{};
    EXPECT_FALSE(plat_sound_buffer_lock(real.buffer, ring, 4, false, &lock)) << "offset past the end";
    EXPECT_FALSE(plat_sound_buffer_lock(real.buffer, 0, ring + 4, false, &lock)) << "more than the ring";
    EXPECT_FALSE(plat_sound_buffer_lock(real.buffer, 0, 0, false, &lock)) << "nothing";
    EXPECT_TRUE(plat_sound_buffer_restore(real.buffer)) << "a buffer that was never lost";
}

// Looping playback: the cursor leaves 0, goes round the ring (the count of
// bytes played passes the ring's size) and is always a frame boundary inside it.
TEST(SoundDevice, LoopingCursorGoesRoundTheRing) {
    RealDevice real;
    ASSERT_NE(real.buffer, nullptr);
    PlatSoundLock lock{};
    ASSERT_TRUE(plat_sound_buffer_lock(real.buffer, 0, ring, true, &lock));
    std::memset(lock.part1, 0, lock.size1);
    plat_sound_buffer_unlock(real.buffer, &lock);
    plat_sound_buffer_set_position(real.buffer, 0);
    EXPECT_EQ(plat_sound_buffer_consumed(real.buffer), 0u);
    plat_sound_buffer_play_looping(real.buffer);

    const auto start = std::chrono::steady_clock::now();
    uint64_t consumed = 0;
    while (consumed <= ring && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        const uint32_t cursor = plat_sound_buffer_position(real.buffer);
        ASSERT_LT(cursor, ring);
        ASSERT_EQ(cursor % plat_sound_frame_bytes, 0u);
        const uint64_t now = plat_sound_buffer_consumed(real.buffer);
        ASSERT_GE(now, consumed);
        consumed = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(consumed, ring) << "the cursor never went round";
}

}  // namespace
