// The sound layer's ring on the virtual device, without a streaming thread.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/sound.h"

namespace {

void append(const uint8_t* bytes, uint32_t count, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
}

struct VirtualDevice {
    std::vector<uint8_t> recording;
    PlatSoundDevice* device = nullptr;
    PlatSoundBuffer* buffer = nullptr;

    VirtualDevice(int fps, uint32_t ring) {
        EXPECT_TRUE(plat_sound_virtual_begin(fps, append, &recording));
        device = plat_sound_device_open(nullptr);
        if (device) buffer = plat_sound_buffer_create(device, ring);
    }
    ~VirtualDevice() {
        if (device) plat_sound_device_close(device);
        plat_sound_virtual_end();
    }
};

TEST(SoundRing, LockSplitsAtTheEndOfTheRing) {
    VirtualDevice v(60, 1000);
    ASSERT_NE(v.buffer, nullptr);
    struct Case {
        uint32_t offset, bytes;
        bool entire, ok;
        uint32_t size1, size2;
    };
    const Case cases[] = {
        {0, 1000, false, true, 1000, 0},  {100, 200, false, true, 200, 0},
        {900, 300, false, true, 100, 200}, {999, 1000, false, true, 1, 999},
        {0, 7, true, true, 1000, 0},       {400, 0, true, true, 600, 400},
        {1000, 4, false, false, 0, 0},     {0, 1001, false, false, 0, 0},
        {10, 0, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        PlatSoundLock lock{};
        ASSERT_EQ(plat_sound_buffer_lock(v.buffer, c.offset, c.bytes, c.entire, &lock), c.ok)
            << c.offset << "+" << c.bytes;
        if (!c.ok) continue;
        EXPECT_EQ(lock.size1, c.size1);
        EXPECT_EQ(lock.size2, c.size2);
        EXPECT_EQ(lock.part2 != nullptr, c.size2 != 0);
        if (lock.part2) {
            EXPECT_EQ(lock.part2, lock.part1 - c.offset) << "the second part is the ring's start";
        }
        plat_sound_buffer_unlock(v.buffer, &lock);
    }
}

// Each frame moves the cursor by 44100 / fps sound frames, the remainder
// carried: every fps frames make exactly one second. A stopped ring does not
// move; a playing one hands every byte it passes to the recorder, in ring
// order across the wrap.
TEST(VirtualSound, FramesMoveTheCursorByCarriedSteps) {
    const struct {
        int fps;
        std::vector<uint32_t> steps;  // sound frames per video frame, repeating
    } cases[] = {
        {60, {735}},
        {144, {306, 306, 306, 307}},
        {7, {6300}},
        {44100, {1}},
    };
    constexpr uint32_t ring = 176400;
    for (const auto& c : cases) {
        VirtualDevice v(c.fps, ring);
        ASSERT_NE(v.buffer, nullptr);
        PlatSoundLock lock{};
        ASSERT_TRUE(plat_sound_buffer_lock(v.buffer, 0, ring, true, &lock));
        for (uint32_t i = 0; i < ring; ++i) lock.part1[i] = uint8_t(i * 7 + i / 251);
        const std::vector<uint8_t> pattern(lock.part1, lock.part1 + ring);
        plat_sound_buffer_unlock(v.buffer, &lock);

        plat_sound_virtual_frame();
        EXPECT_EQ(plat_sound_buffer_position(v.buffer), 0u) << "stopped ring moved";
        EXPECT_EQ(v.recording, std::vector<uint8_t>(4 * c.steps[0], 0)) << "a stopped ring sounds silent";
        v.recording.clear();

        plat_sound_buffer_play_looping(v.buffer);
        uint64_t cursor = 0;
        for (int k = 0; k < c.fps; ++k) {
            plat_sound_virtual_frame();
            cursor += 4 * c.steps[size_t(k + 1) % c.steps.size()];
            ASSERT_EQ(plat_sound_buffer_position(v.buffer), cursor % ring) << c.fps << " fps, frame " << k;
        }
        EXPECT_EQ(cursor, ring) << c.fps << " fps";
        EXPECT_EQ(plat_sound_buffer_consumed(v.buffer), ring);
        // A second more wraps round the ring.
        for (int k = 0; k < c.fps; ++k) plat_sound_virtual_frame();
        std::vector<uint8_t> twice = pattern;
        twice.insert(twice.end(), pattern.begin(), pattern.end());
        EXPECT_EQ(v.recording, twice) << c.fps << " fps";
    }
}

TEST(VirtualSound, IsChosenOnlyBetweenBeginAndEnd) {
    EXPECT_FALSE(plat_sound_virtual_begin(0, nullptr, nullptr));
    ASSERT_TRUE(plat_sound_virtual_begin(30, nullptr, nullptr));
    PlatSoundDevice* device = plat_sound_device_open(nullptr);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(plat_sound_device_open(nullptr), nullptr) << "one virtual device at a time";
    EXPECT_FALSE(plat_sound_virtual_begin(60, nullptr, nullptr)) << "not while a device is open";
    plat_sound_device_close(device);
    plat_sound_virtual_end();
    // No streaming thread and no device: frames and pauses do nothing odd.
    plat_sound_virtual_frame();
    plat_sound_virtual_settle();
}

}  // namespace
