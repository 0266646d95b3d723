// The streaming thread that keeps the one-second ring ahead of the play
// cursor (or, where there are no threads, the same turns run by the clock),
// and the clock that reads the cursor.
#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "music/music.h"
#include "music/music_state.h"
#include "music/ring_clock.h"
#include "platform/sound.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t refill_pause_ms = 100;
// The same pause as sound played, for the refills that the frame loop runs.
constexpr uint64_t refill_pause_bytes = uint64_t(refill_pause_ms) * ring_bytes / 1000;

// A fill stops one frame short of the play cursor. Equal write offset and
// cursor must keep meaning "everything written was played": a fill that
// reached the cursor (the stream ending within it, or a decode that happened
// to fit exactly) would make a full ring look empty and put the clock a
// second ahead until the cursor moved on.
constexpr uint32_t frame_bytes = plat_sound_frame_bytes;

// Restores in a row that may fail before the device counts as gone; the
// streaming thread tries them at once (a sound card coming back takes a few),
// then one after each pause.
constexpr uint32_t restores_before_wall_clock = 8;

// The clock's reading from the ring, under stream_lock.
float ring_clock_locked() {
    const uint32_t cursor = plat_sound_buffer_position(music_state.stream_buffer);
    const uint64_t frames =
        clock_frames(music_state.bytes_written, ring_free_bytes(music_state.write_offset, cursor));
    return clock_seconds(music_state.start_frame + frames, music_state.start_offset);
}

// The device is gone: the clock goes on from here by the device's own clock.
void clock_to_wall() {
    if (music_state.clock_on_wall) return;
    std::lock_guard hold(music_state.stream_lock);
    music_state.wall_base =
        music_state.stream_playing ? ring_clock_locked() : clock_seconds(music_state.start_frame, 0.0f);
    music_state.wall_since_ns = plat_sound_clock_ns(music_state.stream_buffer);
    music_state.clock_on_wall = true;
}

// Locks the ring's whole stretch at `offset`; while the buffer is lost,
// restores it (and restarts it when it was playing) and tries again, a few
// times at once and then once a turn: a device that does not come back
// must neither hold the thread spinning at high priority nor stop the
// clock, which from then on runs on (see clock_to_wall). A stop request ends
// the retry, so the shutdown is never held up. A lock refused with the
// buffer still there is not retried: a restore cannot mend it, and trying
// again at once would spin; the caller tries again after a pause. Without a
// thread the retry runs in the frame loop, which must go on: a device that
// does not come back at once is tried again on the next frame. False when
// nothing was locked.
bool lock_ring(uint32_t offset, uint32_t bytes, bool entire, bool restart, PlatSoundLock* lock) {
    PlatSoundBuffer* buffer = music_state.stream_buffer;
    while (!plat_sound_buffer_lock(buffer, offset, bytes, entire, lock)) {
        if (music_state.stop_requested || !plat_sound_buffer_lost(buffer)) return false;
        if (!plat_sound_buffer_restore(buffer)) {
            if (++music_state.failed_restores >= restores_before_wall_clock) clock_to_wall();
            if (music_state.stream_inline || music_state.failed_restores >= restores_before_wall_clock)
                return false;
            continue;
        }
        music_state.failed_restores = 0;
        if (restart) plat_sound_buffer_play_looping(buffer);
    }
    return true;
}

void count_written(uint64_t bytes_written) {
    std::lock_guard hold(music_state.stream_lock);
    music_state.bytes_written = bytes_written;
    music_state.write_offset = uint32_t(bytes_written % ring_bytes);
}

// Fills the whole ring in place, but for its last frame (see below). Up to
// 4096 bytes at its end stay as they were; the first refill begins where
// the fill stopped.
bool first_fill() {
    PlatSoundLock lock;
    if (!lock_ring(0, ring_bytes, true, false, &lock)) return false;
    const uint32_t size2 = lock.part2 ? lock.size2 - frame_bytes : 0;
    const uint32_t size1 = lock.part2 ? lock.size1 : lock.size1 - frame_bytes;
    uint64_t written = uint64_t(pcm_fill(lock.part1, int(size1)));
    if (lock.part2) written += uint64_t(pcm_fill(lock.part2, int(size2)));
    count_written(written);
    plat_sound_buffer_unlock(music_state.stream_buffer, &lock);
    return true;
}

// Decodes into the free region, from the write offset up to the cursor.
void refill(uint8_t* staging) {
    PlatSoundBuffer* buffer = music_state.stream_buffer;
    const uint32_t cursor = plat_sound_buffer_position(buffer);
    const uint32_t free_bytes = ring_free_bytes(music_state.write_offset, cursor);
    PlatSoundLock lock;
    if (!lock_ring(music_state.write_offset, free_bytes, false, true, &lock)) return;

    const uint32_t wanted = lock.size1 + lock.size2;
    const uint32_t produced = uint32_t(pcm_fill(staging, int(wanted - std::min(wanted, frame_bytes))));
    const uint32_t first = std::min(produced, lock.size1);
    std::memcpy(lock.part1, staging, first);
    if (produced > first) std::memcpy(lock.part2, staging + first, produced - first);
    plat_sound_buffer_unlock(buffer, &lock);

    count_written(music_state.bytes_written + produced);
}

// One turn of the streaming work: the first fill and the start of playback
// until they have happened, then a refill (the first one straight after
// playback began).
void stream_turn() {
    if (!music_state.stream_playing) {
        if (!first_fill()) return;
        plat_sound_buffer_set_position(music_state.stream_buffer, 0);
        plat_sound_buffer_play_looping(music_state.stream_buffer);
        music_state.stream_playing = true;
        if (music_state.stop_requested) return;
    }
    refill(music_state.staging.data());
}

// Without a thread: a turn runs once the device has played a pause's worth
// of sound since the last one (by its own count, so a clock that moves only
// with presented frames keeps the ring fed too), and at every look while
// playback has not begun or the device is gone. Not within a turn: the clock
// can be asked for while a turn waits for the page.
void stream_inline_turn() {
    PlatSoundBuffer* buffer = music_state.stream_buffer;
    if (music_state.turning) return;
    if (music_state.stream_playing && !plat_sound_buffer_lost(buffer) &&
        plat_sound_buffer_consumed(buffer) - music_state.turn_consumed < refill_pause_bytes)
        return;
    music_state.turning = true;
    stream_turn();
    music_state.turn_consumed = plat_sound_buffer_consumed(buffer);
    music_state.turning = false;
}

}  // namespace

void music_start() {
    if (!music_state.stream_buffer || !music_state.stream_finished) return;
    if (music_state.thread.joinable()) music_state.thread.join();
    music_state.staging.resize(ring_bytes);
    // Cleared before the thread exists, so that a stop at any moment waits for it.
    music_state.stream_finished = false;
    if (!plat_threads_available()) {
        // The first fill and the start of playback happen now, the refills
        // as the clock is read.
        music_state.stream_inline = true;
        stream_inline_turn();
        return;
    }
    try {
        music_state.thread = std::thread(stream_thread, nullptr);
    } catch (const std::system_error&) {
        music_state.stream_finished = true;  // no thread: the clock stays at 0
    }
}

int stream_thread(void*) {
    plat_raise_process_priority();
    while (!music_state.stop_requested) {
        stream_turn();
        plat_sound_sleep(refill_pause_ms);
    }
    music_state.stream_playing = false;
    music_state.stream_finished = true;
    return 1;
}

float music_clock() {
    return music_time();
}

float music_time() {
    if (music_state.stream_inline) stream_inline_turn();
    if (music_state.clock_on_wall) {
        std::lock_guard hold(music_state.stream_lock);
        const uint64_t now = plat_sound_clock_ns(music_state.stream_buffer);
        const uint64_t since = now > music_state.wall_since_ns ? now - music_state.wall_since_ns : 0;
        return float(double(music_state.wall_base) + double(since) * 1e-9);
    }
    // Before the ring plays: where the stream starts (0 but after a seek).
    if (!music_state.stream_playing) return clock_seconds(music_state.start_frame, 0.0f);
    // The cursor is read under the lock, so no refill is counted between it
    // and the pair.
    std::lock_guard hold(music_state.stream_lock);
    return ring_clock_locked();
}
