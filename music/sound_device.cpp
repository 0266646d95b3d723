// Opening the sound device with its ring, and releasing them once the
// streaming thread has ended.
#include <thread>

#include "music/music.h"
#include "music/music_state.h"
#include "music/ring_clock.h"
#include "platform/sound.h"

MusicState music_state;

int audio_open(PlatWindow* window) {
    music_state.sound_device = plat_sound_device_open(window);
    if (!music_state.sound_device) return 0;
    music_state.stream_buffer = plat_sound_buffer_create(music_state.sound_device, ring_bytes);
    if (!music_state.stream_buffer) return 0;
    // A new device starts a new run; only here (and by a seek, which stops
    // the stream itself) is an earlier stop forgotten.
    music_state.stop_requested = false;
    return 1;
}

void audio_close() {
    music_state.stop_requested = true;
    if (music_state.sound_device) plat_sound_device_stopping(music_state.sound_device);
    stream_halt();

    if (music_state.stream_buffer) plat_sound_buffer_release(music_state.stream_buffer);
    music_state.stream_buffer = nullptr;
    if (music_state.sound_device) plat_sound_device_close(music_state.sound_device);
    music_state.sound_device = nullptr;
}

void stream_halt() {
    if (music_state.stream_inline) {
        // No thread: the frame loop's streaming ends with the request.
        music_state.stream_inline = false;
        music_state.stream_playing = false;
        music_state.stream_finished = true;
    }
    // Polled without sleeping; yielding leaves the streaming thread a core.
    while (!music_state.stream_finished) std::this_thread::yield();
    if (music_state.thread.joinable()) music_state.thread.join();
    // The clock reads the ring again, as before the start.
    music_state.clock_on_wall = false;
    music_state.failed_restores = 0;
}
