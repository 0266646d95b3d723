// Real sound back end in a browser: Web Audio. As with DirectSound's
// hardware buffer, the output keeps a copy of the ring of its own (an audio
// worklet, or a script processor where worklets are not offered) and plays
// it round from the play cursor; unlocking sends it the bytes written, and
// the cursor is what it reports having played, less what has not yet been
// heard. The JS side is sound_web.js.
#include <algorithm>

#include "platform/sound_ring.h"
#include "platform/web/internal.h"

extern "C" {
// False when the page has no Web Audio.
int web_sound_open();
void web_sound_close();
// The output's copy of the ring, made from `bytes` at `ring` when the output
// starts, and updated from there by each write.
void web_sound_buffer_create(const uint8_t* ring, uint32_t bytes);
void web_sound_buffer_release();
void web_sound_write(uint32_t offset, const uint8_t* bytes, uint32_t count);
void web_sound_set_position(uint32_t offset);
// True once the starting gesture has come (or is not needed) and the output
// is made or being made: playing needs no wait then.
int web_sound_startable();
// Waits (back in the browser) for the gesture and the output.
void web_sound_gesture_wait();
void web_sound_play();
// The cursor, a byte offset in the ring, following what the output played.
uint32_t web_sound_cursor();
// False once the output's context has been closed under it.
int web_sound_alive();
// A new context and output, stopped, playing the ring from the same cursor.
int web_sound_reopen();
// The test settings in the page's address: fps=N steps the clock by frames.
int web_sound_stepped_fps();
// Frames the output has played, for the page's state (tusse.audioFrames).
void web_sound_frames_note(double frames);
}

struct SoundNative {
    int unused;
};

struct SoundNativeBuffer {
    SoundCursorCount count;
};

namespace {

// The stepped test clock (fps=N): the cursor moves by one frame's worth of
// sound for each frame presented once playing, so that frame j shows the
// time j / N exactly.
struct WebSound {
    bool playing = false;
    int64_t frame_index = -1;  // of the frame being presented, once playing
    SoundFrameStep step;       // fps 0: the cursor follows the output
    uint64_t stepped_frames = 0;  // since the position was set
    uint32_t stepped_start = 0;   // the position set, in frames
};
WebSound web_sound;

bool read_cursor(void* user, uint32_t* cursor) {
    auto* buffer = static_cast<PlatSoundBuffer*>(user);
    if (web_sound.step.fps > 0) {
        const uint64_t ring_frames = buffer->ring.size() / plat_sound_frame_bytes;
        *cursor = uint32_t((web_sound.stepped_start + web_sound.stepped_frames) % ring_frames * plat_sound_frame_bytes);
        return true;
    }
    // The context closed under the output: the buffer is lost until reopened.
    if (!web_sound_alive()) buffer->lost = true;
    *cursor = web_sound_cursor();
    return true;
}

void write_part(PlatSoundBuffer* buffer, const uint8_t* part, uint32_t size) {
    if (part && size) web_sound_write(uint32_t(part - buffer->ring.data()), part, size);
}

}  // namespace

void plat_sound_ask_silent(bool) {}

PlatSoundDevice* sound_real_open(PlatWindow*) {
    if (!web_sound_open()) return nullptr;
    web_sound.step.fps = uint32_t(std::max(0, web_sound_stepped_fps()));
    return new PlatSoundDevice{false, new SoundNative{}, nullptr};
}

void sound_real_close(PlatSoundDevice* device) {
    web_sound_close();
    delete device->native;
    delete device;
}

PlatSoundBuffer* sound_real_buffer_create(PlatSoundDevice* device, uint32_t bytes) {
    PlatSoundBuffer* buffer = sound_ring_create(device, bytes);
    buffer->native = new SoundNativeBuffer;
    sound_cursor_begin(&buffer->native->count, bytes, read_cursor, buffer);
    device->buffer = buffer;
    web_sound = WebSound{false, -1, SoundFrameStep{web_sound.step.fps}};
    web_sound_buffer_create(buffer->ring.data(), bytes);
    return buffer;
}

void sound_real_buffer_release(PlatSoundBuffer* buffer) {
    web_sound_buffer_release();
    web_sound.playing = false;
    buffer->device->buffer = nullptr;
    delete buffer->native;
    delete buffer;
}

bool sound_real_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out) {
    if (!web_sound_alive()) buffer->lost = true;
    return sound_ring_lock(buffer, offset, bytes, entire, out);
}

void sound_real_unlock(PlatSoundBuffer* buffer, const PlatSoundLock* lock) {
    write_part(buffer, lock->part1, lock->size1);
    write_part(buffer, lock->part2, lock->size2);
}

void sound_real_set_position(PlatSoundBuffer* buffer, uint32_t offset) {
    const uint32_t at = offset % uint32_t(buffer->ring.size());
    web_sound.stepped_start = at / plat_sound_frame_bytes;
    web_sound.stepped_frames = 0;
    web_sound.step.carry = 0;
    web_sound_set_position(at);
    sound_cursor_reset(&buffer->native->count, at);
}

void sound_real_play(PlatSoundBuffer*) {
    // The first play waits for the starting gesture (start-up has ended by
    // then; the page says "click to start"). Later ones, after a reopening,
    // need no wait: the page has had its gesture.
    if (!web_sound_startable()) web_sound_gesture_wait();
    web_sound_play();
    if (!web_sound.playing) web_sound.frame_index = 0;
    web_sound.playing = true;
}

uint32_t sound_real_position(PlatSoundBuffer* buffer) {
    return sound_cursor_position(&buffer->native->count);
}

uint64_t sound_real_consumed(PlatSoundBuffer* buffer) {
    return sound_cursor_consumed(&buffer->native->count);
}

bool sound_real_restore(PlatSoundBuffer* buffer) {
    if (!buffer->lost) return true;
    if (!web_sound_reopen()) return false;
    buffer->lost = false;
    return true;
}

// A page has no priority to raise, and the streaming runs in its frame loop.
void plat_raise_process_priority() {}

int64_t web_sound_frame_index() {
    return web_sound.frame_index;
}

void web_sound_frame_presented() {
    if (!web_sound.playing) return;
    ++web_sound.frame_index;
    if (web_sound.step.fps == 0 || web_sound_paused()) return;
    web_sound.stepped_frames += sound_frame_step(&web_sound.step);
    web_sound_frames_note(double(web_sound.stepped_frames));
}
