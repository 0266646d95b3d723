// Figures for the music module: the streaming thread's CPU time per second
// of music, the cost of one clock read, and how smoothly the clock moves.
// Runs on SDL's dummy audio driver unless SDL_AUDIODRIVER says otherwise.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "music/music.h"
#include "music/music_state.h"
#include "platform/sound.h"
#include "tests/support/test_ogg.h"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds(std::thread& thread) {
    clockid_t clock;
    timespec spent{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &spent) != 0) return -1;
    return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
}

// The virtual device runs the thread exactly as playback would, refill for
// refill, without waiting for real time.
void streaming_cpu(double seconds) {
    if (!plat_sound_virtual_begin(60, nullptr, nullptr) || !audio_open(nullptr) ||
        !music_open("bench.ogg", 0.0f)) {
        std::printf("streaming thread: cannot open the virtual device or the soundtrack\n");
        return;
    }
    music_start();
    plat_sound_virtual_settle();
    for (int frame = 0; frame < int(seconds * 60); ++frame) plat_sound_virtual_frame();
    const double cpu = thread_cpu_seconds(music_state.thread);
    music_stop();
    plat_sound_virtual_end();
    std::printf("streaming thread: %.2f ms CPU per second of music (%.0f s of music, %.0f refills)\n",
                cpu * 1000.0 / seconds, seconds, seconds * 10);
}

void clock_on_device(double seconds) {
    if (!audio_open(nullptr) || !music_open("bench.ogg", 0.0f)) {
        std::printf("clock: no sound device (SDL_AUDIODRIVER=%s)\n", std::getenv("SDL_AUDIODRIVER"));
        return;
    }
    music_start();
    while (music_time() == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    constexpr int calls = 2000000;
    const auto begin = Clock::now();
    float sink = 0.0f;
    for (int i = 0; i < calls; ++i) sink += music_time();
    const double per_call = std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / calls;
    std::printf("music_time: %.1f ns a call (%d calls, mean reading %.3f s)\n", per_call, calls, double(sink) / calls);

    // Reads 1 ms apart: the largest jump, and the largest gap between the
    // clock's motion and the wall clock's over the same interval.
    float previous = music_time();
    auto previous_at = Clock::now();
    double largest_jump = 0.0, largest_error = 0.0, total_jump = 0.0;
    int reads = 0;
    for (const auto end = previous_at + std::chrono::duration<double>(seconds); Clock::now() < end; ++reads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const float now = music_time();
        const auto now_at = Clock::now();
        const double jump = double(now - previous) * 1000.0;
        const double wall = std::chrono::duration<double, std::milli>(now_at - previous_at).count();
        largest_jump = std::max(largest_jump, jump);
        largest_error = std::max(largest_error, std::abs(jump - wall));
        total_jump += jump;
        previous = now;
        previous_at = now_at;
    }
    music_stop();
    std::printf("clock steps over %d reads 1 ms apart: mean %.3f ms, largest %.3f ms, "
                "largest difference from the wall clock %.3f ms (device blocks are 23.2 ms)\n",
                reads, total_jump / reads, largest_jump, largest_error);
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    constexpr double track_seconds = 30.0;
    SoundtrackFolder folder("bench.ogg", test_ogg_encode(track_seconds));
    streaming_cpu(track_seconds);
    clock_on_device(4.0);
    return 0;
}
