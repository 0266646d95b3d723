// Inside the sound layer: the ring both back ends share, and the hooks each
// back end gives it.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sound.h"

struct PlatSoundDevice {
    bool is_virtual;
    uint32_t sdl_id;          // the SDL audio device (real back end only)
    PlatSoundBuffer* buffer;  // changed only while the device's reader is held off
};

struct PlatSoundBuffer {
    PlatSoundDevice* device;
    std::vector<uint8_t> ring;
    bool lost = false;  // touched by the thread that locks and restores (and the virtual device's loss)
    // Guards everything below and orders the ring's bytes: the writer unlocks
    // and the reader takes bytes under it.
    std::mutex mutex;
    bool playing = false;
    uint64_t taken = 0;        // cursor counted without wrapping: set position + bytes consumed
    uint64_t origin = 0;       // `taken` when the position was last set
    uint64_t reported = 0;     // the last cursor handed out (it never goes back)
    uint64_t anchor_bytes = 0; // `taken` before the device's latest read...
    int64_t anchor_ns = 0;     // ...and when that read came
};

// Hands the next `count` bytes from the cursor onward to `sink` (in up to two
// pieces, wrapping) and moves the cursor; zeros when the ring is not playing.
// Called by the device's reader with the buffer's mutex NOT held.
using SoundSink = void (*)(const uint8_t* bytes, uint32_t count, void* user);
void sound_ring_take(PlatSoundBuffer* buffer, uint32_t count, int64_t now_ns, SoundSink sink, void* user);

int64_t sound_clock_ns();

// Real back end (SDL).
PlatSoundDevice* sound_sdl_open();
void sound_sdl_close(PlatSoundDevice* device);
void sound_sdl_attach(PlatSoundDevice* device, PlatSoundBuffer* buffer);  // null detaches
void sound_sdl_play(PlatSoundDevice* device);
bool sound_sdl_lost(PlatSoundDevice* device);
bool sound_sdl_reopen(PlatSoundDevice* device);

// Virtual back end.
bool sound_virtual_active();
PlatSoundDevice* sound_virtual_open();
void sound_virtual_close(PlatSoundDevice* device);
void sound_virtual_attach(PlatSoundDevice* device, PlatSoundBuffer* buffer);
void sound_virtual_stopping();
bool sound_virtual_restore();
