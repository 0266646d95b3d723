// The streaming thread, the clock and the whole chain from Ogg to device,
// on the virtual device and on SDL's dummy and disk drivers; and the same
// streaming without threads, run by the clock in the frame loop, which must
// give the same sound and the same clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "music/music.h"
#include "music/music_state.h"
#include "music/ring_clock.h"
#include "platform/sound.h"
#include "tests/support/test_ogg.h"
#include "tests/support/threads_setting.h"

namespace {

const std::vector<uint8_t>& long_ogg() {
    static const std::vector<uint8_t> ogg = test_ogg_encode(14.0);
    return ogg;
}

void append(const uint8_t* bytes, uint32_t count, void* user) {
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), bytes, bytes + count);
}

uint64_t bytes_written() {
    std::lock_guard hold(music_state.stream_lock);
    return music_state.bytes_written;
}

// What the first fill produces: one fill of the whole ring, but for its last
// frame, from a fresh stream.
uint64_t first_fill_bytes(float offset) {
    EXPECT_EQ(music_open("t.ogg", offset), 1);
    std::vector<uint8_t> ring(ring_bytes);
    const int got = pcm_fill(ring.data(), int(ring_bytes - 4));
    music_stop();
    return uint64_t(got);
}

struct VirtualCase {
    int fps;
    float offset;
    int lose_at = -1;  // the device goes away before this frame (0: before the first fill)
};

std::string threads_name(bool threads) {
    return threads ? "" : "_threadless";
}

class VirtualRun : public testing::TestWithParam<std::tuple<VirtualCase, bool>> {
protected:
    ThreadsSetting threads_{std::get<1>(GetParam())};

    void TearDown() override {  // a failed run must not leave its thread parked
        music_stop();
        plat_sound_virtual_end();
    }
};

// Frame k shows the sound of floor(k * 44100 / fps) frames, the clock says
// so exactly, and the recorder gets the decoded stream with no gap or repeat.
// Refills only happen in the virtual pauses (without threads, at the first
// look at the clock after a pause's worth of sound), so every run is the
// same. A device lost under the ring is restored (after refused attempts)
// without a byte lost or the clock disturbed.
TEST_P(VirtualRun, RecordsTheStreamAndTimesEveryFrame) {
    const auto [fps, offset, lose_at] = std::get<0>(GetParam());
    SoundtrackFolder folder("t.ogg", long_ogg());
    const uint64_t first_fill = first_fill_bytes(offset);
    ASSERT_GE(first_fill, ring_bytes - 4096);

    std::vector<uint8_t> recording;
    ASSERT_TRUE(plat_sound_virtual_begin(fps, append, &recording));
    ASSERT_EQ(audio_open(nullptr), 1);
    ASSERT_EQ(music_open("t.ogg", offset), 1);
    EXPECT_EQ(music_time(), 0.0f) << "before playback, whatever the start offset";
    if (lose_at == 0) plat_sound_virtual_lose(2);
    music_start();
    plat_sound_virtual_settle();
    if (lose_at == 0 && !std::get<1>(GetParam())) {
        // Without threads each look tries one restore: music_start failed the
        // first, this look fails the second, the next one plays.
        EXPECT_EQ(music_time(), 0.0f);
        EXPECT_FALSE(music_state.stream_playing);
    }
    EXPECT_EQ(music_time(), offset);
    // The first refill met a free region of at most 4096 bytes.
    EXPECT_EQ(bytes_written(), first_fill);

    const int frames = 3 * fps;
    for (int k = 0; k <= frames; ++k) {
        const uint64_t sound_frames = uint64_t(k) * 44100 / uint64_t(fps);
        ASSERT_EQ(music_time(), clock_seconds(sound_frames, offset)) << "frame " << k;
        ASSERT_EQ(plat_sound_buffer_position(music_state.stream_buffer), sound_frames * 4 % ring_bytes);
        if (lose_at > 0 && k == lose_at) plat_sound_virtual_lose(3);
        if (k < frames) plat_sound_virtual_frame();
    }
    music_stop();
    plat_sound_virtual_end();
    EXPECT_EQ(music_time(), 0.0f) << "after the stop";

    ASSERT_EQ(recording.size(), 3 * ring_bytes);
    const std::vector<uint8_t> reference = test_ogg_decode(long_ogg(), offset);
    const size_t sound = std::min(reference.size(), recording.size());
    EXPECT_TRUE(std::equal(recording.begin(), recording.begin() + long(sound), reference.begin()));
    EXPECT_TRUE(std::all_of(recording.begin() + long(sound), recording.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Rates, VirtualRun,
                         testing::Combine(testing::Values(VirtualCase{60, 0.0f}, VirtualCase{144, 0.0f},
                                                          VirtualCase{7, 0.0f}, VirtualCase{60, 12.5f},
                                                          VirtualCase{60, 13.4f},  // less than the ring left
                                                          VirtualCase{60, 0.0f, 0}, VirtualCase{60, 0.0f, 18}),
                                          testing::Bool()),
                         [](const auto& info) {
                             const VirtualCase& c = std::get<0>(info.param);
                             return std::to_string(c.fps) + "fps_from" + std::to_string(int(c.offset * 10)) +
                                    (c.lose_at >= 0 ? "_lost" + std::to_string(c.lose_at) : "") +
                                    threads_name(std::get<1>(info.param));
                         });

// A stop that comes while the thread is still making its first fill (or has
// just begun playing) ends it before any refill goes on, and the stop waits
// for it; repeated on the dummy driver and on the virtual device.
TEST(StreamThread, StopsAtOnceAfterTheFirstFill) {
    ThreadsSetting threads(true);
    SoundtrackFolder folder("t.ogg", long_ogg());
    for (int round = 0; round < 12; ++round) {
        const bool virtual_device = round % 2 == 1;
        if (virtual_device) {
            ASSERT_TRUE(plat_sound_virtual_begin(60, nullptr, nullptr));
        }
        ASSERT_EQ(audio_open(nullptr), 1);
        ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
        music_start();
        std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
        music_stop();
        if (virtual_device) plat_sound_virtual_end();
        EXPECT_TRUE(music_state.stream_finished);
        EXPECT_FALSE(music_state.stream_playing);
        EXPECT_EQ(music_time(), 0.0f);
        EXPECT_LE(bytes_written(), ring_bytes) << "a refill ran after the stop, round " << round;
    }
}

class StreamRun : public testing::TestWithParam<bool> {
protected:
    ThreadsSetting threads_{GetParam()};

    // A failed run must not leave a device playing into the process's exit.
    void TearDown() override { music_stop(); }
};

// One frame of the show: presented, then the clock read for the next.
float next_frame() {
    plat_sound_virtual_frame();
    return music_time();
}

// A lock that the driver refuses with the buffer still there is tried again
// only after a refill's pause, in the first fill and in the refills alike (a
// retry at once would spin at high priority, and a restore cannot mend it).
// At 10 frames a second each frame ends one pause; the ring, a second deep,
// carries the sound over the refills missed, so none of it is lost.
TEST_P(StreamRun, RefusedLockWaitsAPauseBeforeTryingAgain) {
    SoundtrackFolder folder("t.ogg", long_ogg());
    std::vector<uint8_t> recording;
    ASSERT_TRUE(plat_sound_virtual_begin(10, append, &recording));
    ASSERT_EQ(audio_open(nullptr), 1);
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
    constexpr int refused_fills = 2, refused_refills = 3;
    plat_sound_virtual_refuse_locks(refused_fills);
    music_start();
    plat_sound_virtual_settle();
    for (int k = 0; k < refused_fills; ++k) {
        EXPECT_FALSE(music_state.stream_playing) << "pause " << k;
        EXPECT_EQ(next_frame(), 0.0f);
    }
    ASSERT_TRUE(music_state.stream_playing);
    const uint64_t filled = bytes_written();
    ASSERT_GT(filled, 0u);

    plat_sound_virtual_refuse_locks(refused_refills);
    for (int k = 1; k <= refused_refills; ++k) {
        next_frame();
        EXPECT_EQ(bytes_written(), filled) << "refill " << k << " was refused and waits a pause";
    }
    next_frame();
    EXPECT_GT(bytes_written(), filled) << "the refill after the refused ones";
    for (int k = 0; k < 5; ++k) next_frame();
    EXPECT_EQ(music_time(), clock_seconds(uint64_t(refused_refills + 6) * 4410, 0.0f));
    music_stop();
    plat_sound_virtual_end();

    const size_t before_play = size_t(refused_fills) * 4410 * 4;
    ASSERT_EQ(recording.size(), before_play + size_t(refused_refills + 6) * 4410 * 4);
    EXPECT_TRUE(std::all_of(recording.begin(), recording.begin() + long(before_play), [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t> reference = test_ogg_decode(long_ogg(), 0.0f);
    ASSERT_GE(reference.size(), recording.size() - before_play);
    EXPECT_TRUE(std::equal(recording.begin() + long(before_play), recording.end(), reference.begin()));
}

// A seek plays on from the frame sought: the clock reads it exactly and moves
// on by the frames presented, and the device takes the soundtrack's own
// samples from there, as a decode from the start gives them; a seek back
// and one past the stream's end (silence, the clock still exact) alike.
TEST_P(StreamRun, SeekPlaysOnFromTheFrameSought) {
    SoundtrackFolder folder("t.ogg", long_ogg());
    const std::vector<uint8_t> reference = test_ogg_decode(long_ogg(), 0.0f);
    std::vector<uint8_t> recording;
    ASSERT_TRUE(plat_sound_virtual_begin(60, append, &recording));
    ASSERT_EQ(audio_open(nullptr), 1);
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
    music_start();
    plat_sound_virtual_settle();
    for (int k = 0; k < 20; ++k) next_frame();
    // Frames of 735 sound frames (60 a second) and one between them.
    const uint64_t seeks[] = {9 * 44100 + 12345, 2 * 44100, 735 * 300, 20 * 44100};
    for (const uint64_t at : seeks) {
        ASSERT_TRUE(music_seek(at));
        plat_sound_virtual_settle();
        recording.clear();
        ASSERT_EQ(music_time(), clock_seconds(at, 0.0f)) << at;
        for (int k = 1; k <= 90; ++k)
            ASSERT_EQ(next_frame(), clock_seconds(at + uint64_t(k) * 735, 0.0f)) << at << " frame " << k;
        ASSERT_EQ(recording.size(), 90u * 735 * 4) << at;
        const size_t from = size_t(at) * 4;
        const size_t sound = from < reference.size() ? std::min(reference.size() - from, recording.size()) : 0;
        EXPECT_TRUE(std::equal(recording.begin(), recording.begin() + long(sound), reference.begin() + long(from)))
            << at;
        EXPECT_TRUE(std::all_of(recording.begin() + long(sound), recording.end(), [](uint8_t b) { return b == 0; }))
            << at;
    }
    music_stop();
    plat_sound_virtual_end();
    EXPECT_EQ(music_time(), 0.0f) << "after the stop";
}

uint64_t first_loud_frame(const std::vector<uint8_t>& pcm) {
    for (size_t at = 0; at + 4 <= pcm.size(); at += 4)
        if (pcm[at] | pcm[at + 1] | pcm[at + 2] | pcm[at + 3]) return at;
    return pcm.size();
}

// The whole chain on SDL's disk driver, in real time: the device writes what
// it takes from the ring to a file, which must be the decoded soundtrack
// exactly (after the silence before playback began, and followed by the
// silence after its end). Read every millisecond, the clock never goes back
// and stays between what the device had taken a block and the device's
// period (SDL's driver reports no latency: both count as not yet heard)
// before and what it has taken now.
TEST_P(StreamRun, DiskDriverPlaysTheDecodedStreamAndTheClockFollowsIt) {
    const std::vector<uint8_t> ogg = test_ogg_encode(6.0);
    const std::vector<uint8_t> reference = test_ogg_decode(ogg);
    ASSERT_EQ(first_loud_frame(reference), 0u);
    SoundtrackFolder folder("t.ogg", ogg);
    const std::string output = (folder.path() / "device.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);

    ASSERT_EQ(audio_open(nullptr), 1);
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
    music_start();
    constexpr double block_bytes = 1024 * 4;  // one device read, and the driver's period
    float previous = 0.0f;
    double largest_lag = 0.0;
    while (previous < 6.3f) {
        const double taken_before = double(plat_sound_buffer_consumed(music_state.stream_buffer));
        const float now = music_time();
        const double taken_after = double(plat_sound_buffer_consumed(music_state.stream_buffer));
        ASSERT_GE(now, previous);
        if (now > 0.0f) {
            const double played = double(now) * ring_bytes;
            ASSERT_LE(played, taken_after + 1.0);
            ASSERT_GE(played, taken_before - 2 * block_bytes - 1.0);
            largest_lag = std::max(largest_lag, taken_before - played);
        }
        previous = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    music_stop();
    RecordProperty("largest_lag_ms", std::to_string(largest_lag / ring_bytes * 1000.0));

    std::ifstream file(output, std::ios::binary);
    const std::vector<uint8_t> device(std::istreambuf_iterator<char>(file), {});
    const uint64_t start = first_loud_frame(device);
    ASSERT_GE(device.size() - start, reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), device.begin() + long(start)));
    EXPECT_TRUE(std::all_of(device.begin() + long(start + reference.size()), device.end(),
                            [](uint8_t b) { return b == 0; }));
}

// A device gone for good, as when the sound server is killed while the show
// plays: its cursor stands and it never comes back. The streaming side gives
// up restoring it after a few tries (the thread pauses between the tries
// after those, or it would spin and never rest for the frame to come), and
// the clock runs on by the device's own clock from where it stood, at the
// rate it played, so the show goes on to its end; the stop still ends it and
// the clock reads 0 again.
TEST_P(StreamRun, ADeviceGoneForGoodLeavesTheClockRunning) {
    SoundtrackFolder folder("t.ogg", long_ogg());
    ASSERT_TRUE(plat_sound_virtual_begin(10, nullptr, nullptr));
    ASSERT_EQ(audio_open(nullptr), 1);
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
    music_start();
    plat_sound_virtual_settle();
    float clock = 0.0f;
    for (int k = 0; k < 5; ++k) clock = next_frame();
    EXPECT_EQ(clock, clock_seconds(5 * 4410, 0.0f));

    plat_sound_virtual_lose_for_good();
    // At most the tries the streaming side makes before it gives up: eight
    // (one a look without a thread, all at once with one).
    constexpr int frames_to_give_up = 9;
    for (int k = 0; k < frames_to_give_up; ++k) {
        const float next = next_frame();
        EXPECT_GE(next, clock) << "the clock went back";
        clock = next;
    }
    EXPECT_TRUE(music_state.clock_on_wall);
    const float gave_up = clock;
    constexpr int frames_after = 40;  // four seconds
    for (int k = 1; k <= frames_after; ++k) {
        const float next = next_frame();
        ASSERT_NEAR(next - clock, 0.1f, 1e-4f) << "frame " << k << " after giving up";
        clock = next;
    }
    EXPECT_NEAR(clock - gave_up, 4.0f, 1e-3f);
    music_stop();
    plat_sound_virtual_end();
    EXPECT_EQ(music_time(), 0.0f) << "after the stop";
    EXPECT_FALSE(music_state.clock_on_wall);
}

INSTANTIATE_TEST_SUITE_P(Threads, StreamRun, testing::Bool(),
                         [](const auto& info) { return info.param ? "thread" : "threadless"; });

}  // namespace
