// Inside the sound layer: the device calls that pick a back end, the ring
// the virtual device (and any real back end without a ring of its own) plays
// from, and the hooks each back end gives.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound.h"

struct SoundNative;  // a real back end's own device state

struct PlatSoundDevice {
    bool is_virtual;
    SoundNative* native;      // real back end only
    PlatSoundBuffer* buffer;  // changed only while the device's reader is held off
};

struct SoundNativeBuffer;  // a real back end's own buffer, when it keeps one

struct PlatSoundBuffer {
    PlatSoundDevice* device;
    SoundNativeBuffer* native = nullptr;
    std::vector<uint8_t> ring;
    bool lost = false;  // touched by the thread that locks and restores (and the virtual device's loss)
    // Guards everything below and orders the ring's bytes: the writer unlocks
    // and the reader takes bytes under it.
    std::mutex mutex;
    bool playing = false;
    uint64_t taken = 0;        // cursor counted without wrapping: set position + bytes consumed
    uint64_t origin = 0;       // `taken` when the position was last set
    uint64_t reported = 0;     // the last cursor handed out (it never goes back)
    uint64_t anchor_bytes = 0; // the byte being heard at the device's latest report...
    int64_t anchor_ns = 0;     // ...and when (later than now when none of the ring is heard yet)
};

// The ring. Calls mirror plat_sound_buffer_*; `smooth` lets the cursor run on
// between the device's reads (a real device reading in blocks).
PlatSoundBuffer* sound_ring_create(PlatSoundDevice* device, uint32_t bytes);
bool sound_ring_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out);
void sound_ring_unlock(PlatSoundBuffer* buffer);
void sound_ring_set_position(PlatSoundBuffer* buffer, uint32_t offset);
void sound_ring_play(PlatSoundBuffer* buffer);
uint32_t sound_ring_position(PlatSoundBuffer* buffer, bool smooth);
uint64_t sound_ring_consumed(PlatSoundBuffer* buffer);
// The device came back: the ring is no longer lost and stands stopped.
void sound_ring_restored(PlatSoundBuffer* buffer);

// Hands the next `count` bytes from the cursor onward to `sink` (in up to two
// pieces, wrapping) and moves the cursor; zeros when the ring is not playing.
// Called by the device's reader with the buffer's mutex NOT held.
using SoundSink = void (*)(const uint8_t* bytes, uint32_t count, void* user);
void sound_ring_take(PlatSoundBuffer* buffer, uint32_t count, SoundSink sink, void* user);
// The device's report of what is heard: at `now_ns` the byte `behind` bytes
// short of all it has taken. The smoothed cursor runs on from there.
void sound_ring_heard(PlatSoundBuffer* buffer, uint64_t behind, int64_t now_ns);
// Both at once, for a device that knows what it will have heard when it
// takes: no reader sees the cursor moved without the report that goes with it.
void sound_ring_take_heard(PlatSoundBuffer* buffer, uint32_t count, SoundSink sink, void* user, uint64_t behind,
                           int64_t now_ns);

int64_t sound_clock_ns();

// A clock moved by video frames (the virtual device, a page's stepped test
// clock): each step is one frame's worth of sound, 44100 / fps frames with
// the remainder carried, so that every `fps` steps make exactly one second.
struct SoundFrameStep {
    uint32_t fps = 0;
    uint32_t carry = 0;  // 44100 * steps taken, modulo fps
};
// The sound frames of one more video frame; 0 while fps is 0.
uint32_t sound_frame_step(SoundFrameStep* step);

// Reads the device's cursor into `cursor`; false when the device will not say.
using SoundCursorRead = bool (*)(void* user, uint32_t* cursor);

// A device that keeps its ring to itself tells only where its play cursor
// is; the bytes it has played are counted from the cursor's moves as they
// are seen. The streaming thread and the clock both look, so each look reads
// the cursor and adds its move under one lock: a cursor read before another
// thread's later one, added after it, would count as a whole ring played.
struct SoundCursorCount {
    std::mutex mutex;
    uint32_t size = 1;  // the ring's bytes
    uint32_t last_cursor = 0;
    uint64_t consumed = 0;
    SoundCursorRead read = nullptr;  // how the buffer's own looks read the cursor...
    void* user = nullptr;            // ...and with what
};
// The cursor now (the last one seen when the read fails), its move since the
// last look added to the count; `consumed` (may be null) gets the count.
uint32_t sound_cursor_look(SoundCursorCount* count, SoundCursorRead read, void* user, uint64_t* consumed);
// The cursor was moved to `cursor`: the count starts again from there.
void sound_cursor_reset(SoundCursorCount* count, uint32_t cursor);
// A count for a ring of `size` bytes whose looks read the cursor with `read`,
// and those looks as such a back end's sound_real_position and
// sound_real_consumed give them.
void sound_cursor_begin(SoundCursorCount* count, uint32_t size, SoundCursorRead read, void* user);
uint32_t sound_cursor_position(SoundCursorCount* count);
uint64_t sound_cursor_consumed(SoundCursorCount* count);

// The real back end (one per back-end folder): the same calls as
// plat_sound_*, for a device that is not the virtual one. Arguments are
// already checked against the ring's rules.
PlatSoundDevice* sound_real_open(PlatWindow* window);
void sound_real_close(PlatSoundDevice* device);
PlatSoundBuffer* sound_real_buffer_create(PlatSoundDevice* device, uint32_t bytes);
void sound_real_buffer_release(PlatSoundBuffer* buffer);
bool sound_real_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out);
void sound_real_unlock(PlatSoundBuffer* buffer, const PlatSoundLock* lock);
void sound_real_set_position(PlatSoundBuffer* buffer, uint32_t offset);
void sound_real_play(PlatSoundBuffer* buffer);
uint32_t sound_real_position(PlatSoundBuffer* buffer);
uint64_t sound_real_consumed(PlatSoundBuffer* buffer);
bool sound_real_restore(PlatSoundBuffer* buffer);

// Virtual back end.
bool sound_virtual_active();
PlatSoundDevice* sound_virtual_open();
void sound_virtual_close(PlatSoundDevice* device);
void sound_virtual_attach(PlatSoundDevice* device, PlatSoundBuffer* buffer);
void sound_virtual_stopping(bool stopping);
bool sound_virtual_restore();
uint64_t sound_virtual_clock_ns();
bool sound_virtual_refuses_lock();
