// Flashes the screen white and clicks in the same instant, a second apart:
// the click goes to the sound server on a stream of its own, and the flash
// is drawn once the server says the click is being heard. A recording of
// screen and sound sees the two apart by the recorder's own offset alone.
// Usage: sync_reference [CLICKS]   (one every second from 3 s on; prints
// the heard instants, seconds after the first frame)
#include <GL/gl.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    const int clicks = argc > 1 ? std::atoi(argv[1]) : 8;
    if (clicks <= 0 || clicks > 100) return 2;
    if (!plat_video_init()) return 1;
    const PlatPixelFormat format{32, 24, 0, 0, true};
    PlatWindow* window = plat_window_create("sync reference", 640, 480, 1, &format);
    PlatGlContext* context = window ? plat_gl_context_create(window) : nullptr;
    if (!context) return 1;
    plat_gl_make_current(window, context);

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
            // A click: 5 ms of a loud square wave from the block's first frame.
            for (int f = 0; f < block_frames; ++f)
                block[size_t(2 * f)] = block[size_t(2 * f + 1)] =
                    click && f < rate / 200 ? int16_t((f / 11) % 2 ? 20000 : -20000) : int16_t(0);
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
        glClearColor(white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        plat_gl_swap(window);
        PlatMessage message;
        while (plat_message_peek(&message)) {
        }
    }
    writer.join();
    pa_simple_free(stream);
    for (auto& at : heard) std::printf("%.4f\n", double(at) * 1e-9);
    plat_gl_context_delete(context);
    plat_window_destroy(window);
    plat_video_quit();
    return 0;
}
