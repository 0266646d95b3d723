// The ring's arithmetic, shared by the streaming thread and the clock.
#pragma once
#include <cstdint>

#include "platform/sound.h"

// One second of the device's sound: the ring the streaming thread keeps full.
constexpr uint32_t ring_frames = plat_sound_rate;
constexpr uint32_t ring_bytes = ring_frames * plat_sound_frame_bytes;

// Bytes from the write offset forward, wrapping, up to the play cursor:
// between 1 and the whole ring, which is what equal positions mean
// (everything written has been played).
constexpr uint32_t ring_free_bytes(uint32_t write_offset, uint32_t cursor) {
    return write_offset < cursor ? cursor - write_offset : cursor - write_offset + ring_bytes;
}

// Frames played: all bytes written, less those still waiting between the
// cursor and the write offset (the ring's size minus the free bytes).
// Wraps if the cursor has overtaken the write offset, as the show never lets it.
constexpr uint64_t clock_frames(uint64_t bytes_written, uint32_t free_bytes) {
    return (bytes_written + free_bytes) / plat_sound_frame_bytes - ring_frames;
}

// Seconds played plus the start offset, in the precision the show is timed in.
inline float clock_seconds(uint64_t frames, float start_offset) {
    constexpr float seconds_per_frame = 1.0f / float(plat_sound_rate);
    return float(double(frames) * double(seconds_per_frame) + double(start_offset));
}
