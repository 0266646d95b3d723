// The real device on a sound server (run by tests/scripts/pulse-session.sh, SDL's
// pulseaudio driver asked for): the play cursor is what the server says is
// being heard, behind what the device has taken by the output's latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sound.h"

namespace {

constexpr uint32_t ring = 176400;

// Milliseconds between what the device has taken and the cursor, a median
// of looks over a tenth of a second, once playback has settled.
double cursor_lag_ms() {
    PlatSoundDevice* device = plat_sound_device_open(nullptr);
    if (!device) return -1.0;
    PlatSoundBuffer* buffer = plat_sound_buffer_create(device, ring);
    PlatSoundLock lock{};
    if (!buffer || !plat_sound_buffer_lock(buffer, 0, ring, true, &lock)) {
        plat_sound_device_close(device);
        return -1.0;
    }
    std::memset(lock.part1, 0, lock.size1);
    plat_sound_buffer_unlock(buffer, &lock);
    plat_sound_buffer_set_position(buffer, 0);
    plat_sound_buffer_play_looping(buffer);
    // An idle null sink wakes for a new stream only after its idle block
    // (up to 2 s) has run out: look once the sound flows.
    const auto start = std::chrono::steady_clock::now();
    while (plat_sound_buffer_consumed(buffer) < ring / 5 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> lags;
    for (int look = 0; look < 10; ++look) {
        // Under a second played: neither count has gone round the ring.
        const uint32_t cursor = plat_sound_buffer_position(buffer);
        const uint64_t taken = plat_sound_buffer_consumed(buffer);
        lags.push_back((double(taken) - double(cursor)) * 1000.0 / double(ring));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    plat_sound_device_close(device);
    std::sort(lags.begin(), lags.end());
    return lags[lags.size() / 2];
}

TEST(SoundServer, CursorLagsWhatWasTakenByTheOutputsLatency) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run by tests/scripts/pulse-session.sh";
    // The server's latency for the stream the device asks for (two blocks of
    // 23 ms and the null sink's own), and one set by PULSE_LATENCY_MSEC. A
    // cursor at what was taken, smoothed between blocks, lags by less than
    // a block. The upper bounds leave room for a busy machine's late blocks.
    const struct {
        const char* latency_ms;
        double least, most;
    } cases[] = {{nullptr, 30.0, 250.0}, {"120", 100.0, 350.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latency_ms ? c.latency_ms : "default");
        if (c.latency_ms)
            setenv("PULSE_LATENCY_MSEC", c.latency_ms, 1);
        else
            unsetenv("PULSE_LATENCY_MSEC");
        const double lag = cursor_lag_ms();
        ASSERT_GE(lag, 0.0) << "no device";
        std::printf("latency %s: the cursor lags what was taken by %.1f ms\n", c.latency_ms ? c.latency_ms : "default",
                    lag);
        EXPECT_GE(lag, c.least);
        EXPECT_LE(lag, c.most);
    }
    unsetenv("PULSE_LATENCY_MSEC");
}

}  // namespace
