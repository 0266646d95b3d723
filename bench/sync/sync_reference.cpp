// Flashes the screen white and clicks in the same instant, a second apart:
// the click goes to the sound server on a stream of its own, and the flash
// is drawn once the server says the click is being heard. A recording of
// screen and sound sees the two apart by the recorder's own offset alone.
// With --clock the clicks go through the show's sound device instead, a
// click at the start of its looping one-second ring, and the flash is drawn
// as the device's play cursor passes it: what the show's clock makes of it.
// Usage: sync_reference [--clock] [CLICKS]   (one a second from 3 s on)
#include <GL/gl.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/sound.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rate = 44100;
constexpr int block_frames = 512;
constexpr int first_click_block = 3 * rate / block_frames;  // past an idle null sink's wake-up
constexpr int click_spacing_blocks = rate / block_frames;   // about a second
constexpr int64_t flash_ns = 150000000;

int64_t now_ns(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// A click: 5 ms of a loud square wave from the first frame on.
void write_click(int16_t* frames, int count) {
    for (int f = 0; f < count; ++f)
        frames[2 * f] = frames[2 * f + 1] = f < rate / 200 ? int16_t((f / 11) % 2 ? 20000 : -20000) : int16_t(0);
}

void draw(PlatWindow* window, bool white) {
    const float grey = white ? 1.0f : 0.0f;
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    plat_gl_swap(window);
    PlatMessage message;
    while (plat_message_peek(&message)) {
    }
    // A frame a millisecond is enough to be seen on time, and leaves the
    // machine to the recorder.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The clicks through the show's device: white while the play cursor is
// within the flash's length past the ring's start.
int clock_clicks(PlatWindow* window, int clicks) {
    constexpr uint32_t ring = 176400;
    PlatSoundDevice* device = plat_sound_device_open(window);
    PlatSoundBuffer* buffer = device ? plat_sound_buffer_create(device, ring) : nullptr;
    PlatSoundLock lock{};
    if (!buffer || !plat_sound_buffer_lock(buffer, 0, ring, true, &lock)) return 1;
    write_click(reinterpret_cast<int16_t*>(lock.part1), int(lock.size1 / 4));
    plat_sound_buffer_unlock(buffer, &lock);
    plat_sound_buffer_set_position(buffer, 0);
    plat_sound_buffer_play_looping(buffer);
    const uint64_t flash_bytes = uint64_t(flash_ns) * ring / 1000000000;
    for (;;) {
        const uint64_t taken = plat_sound_buffer_consumed(buffer);
        if (taken >= uint64_t(3 + clicks) * ring) break;
        // Past an idle null sink's wake-up, and only while the click is heard.
        const bool white = taken >= 3 * ring - ring / 2 && plat_sound_buffer_position(buffer) < flash_bytes;
        draw(window, white);
    }
    plat_sound_device_close(device);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool by_clock = argc > 1 && std::string(argv[1]) == "--clock";
    const int clicks = argc > 1 + by_clock ? std::atoi(argv[1 + by_clock]) : 8;
    if (clicks <= 0 || clicks > 100) return 2;
    if (!plat_video_init()) return 1;
    const PlatPixelFormat format{32, 24, 0, 0, true};
    PlatWindow* window = plat_window_create("sync reference", 640, 480, 1, &format);
    PlatGlContext* context = window ? plat_gl_context_create(window) : nullptr;
    if (!context) return 1;
    plat_gl_make_current(window, context);
    if (by_clock) {
        const int result = clock_clicks(window, clicks);
        plat_gl_context_delete(context);
        plat_window_destroy(window);
        plat_video_quit();
        return result;
    }

    const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 2};
    const uint32_t block_bytes = block_frames * 4;
    const pa_buffer_attr wish{uint32_t(-1), 2 * block_bytes, uint32_t(-1), block_bytes, uint32_t(-1)};
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "sync reference", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr, &wish, &error);
    if (!stream) return 1;

    const Clock::time_point start = Clock::now();
    std::vector<std::atomic<int64_t>> heard(static_cast<size_t>(clicks));
    for (auto& at : heard) at = INT64_MAX;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<int16_t> block(block_frames * 2);
        const int last_block = first_click_block + clicks * click_spacing_blocks;
        for (int b = 0; b < last_block; ++b) {
            const int since = b - first_click_block;
            const bool click = since >= 0 && since % click_spacing_blocks == 0;
            std::fill(block.begin(), block.end(), int16_t(0));
            if (click) write_click(block.data(), block_frames);
            int e = 0;
            if (pa_simple_write(stream, block.data(), block_bytes, &e) < 0) break;
            const pa_usec_t latency = pa_simple_get_latency(stream, &e);
            if (click && latency != pa_usec_t(-1)) {
                // The latency runs to the end of what was written; the click
                // starts a block before that.
                const int64_t block_ns = int64_t(block_frames) * 1000000000 / rate;
                heard[size_t(since / click_spacing_blocks)] = now_ns(start) + int64_t(latency) * 1000 - block_ns;
            }
        }
        done = true;
    });

    while (!done) {
        const int64_t now = now_ns(start);
        bool white = false;
        for (auto& at : heard) white = white || (now >= at && now < at + flash_ns);
        draw(window, white);
    }
    writer.join();
    pa_simple_free(stream);
    for (auto& at : heard) std::printf("%.4f\n", double(at) * 1e-9);
    plat_gl_context_delete(context);
    plat_window_destroy(window);
    plat_video_quit();
    return 0;
}
