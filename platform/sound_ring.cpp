// The device calls that pick a back end, and the looping ring that the
// virtual device (and a real back end without a ring of its own) plays from.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/jitter.h"
#include "platform/sound_ring.h"

int64_t sound_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t sound_cursor_look(SoundCursorCount* count, SoundCursorRead read, void* user, uint64_t* consumed) {
    std::lock_guard hold(count->mutex);
    uint32_t cursor = 0;
    if (read && read(user, &cursor)) {
        cursor %= count->size;
        count->consumed += (cursor + count->size - count->last_cursor) % count->size;
        count->last_cursor = cursor;
    }
    if (consumed) *consumed = count->consumed;
    return count->last_cursor;
}

void sound_cursor_reset(SoundCursorCount* count, uint32_t cursor) {
    std::lock_guard hold(count->mutex);
    count->last_cursor = cursor % count->size;
    count->consumed = 0;
}

void sound_cursor_begin(SoundCursorCount* count, uint32_t size, SoundCursorRead read, void* user) {
    std::lock_guard hold(count->mutex);
    count->size = size > 0 ? size : 1;
    count->last_cursor = 0;
    count->consumed = 0;
    count->read = read;
    count->user = user;
}

uint32_t sound_cursor_position(SoundCursorCount* count) {
    return sound_cursor_look(count, count->read, count->user, nullptr);
}

uint64_t sound_cursor_consumed(SoundCursorCount* count) {
    uint64_t consumed = 0;
    sound_cursor_look(count, count->read, count->user, &consumed);
    return consumed;
}

uint32_t sound_frame_step(SoundFrameStep* step) {
    if (step->fps == 0) return 0;
    step->carry += plat_sound_rate;
    const uint32_t frames = step->carry / step->fps;
    step->carry %= step->fps;
    return frames;
}

PlatSoundDevice* plat_sound_device_open(PlatWindow* window) {
    return sound_virtual_active() ? sound_virtual_open() : sound_real_open(window);
}

void plat_sound_device_close(PlatSoundDevice* device) {
    if (device->buffer) plat_sound_buffer_release(device->buffer);
    if (device->is_virtual)
        sound_virtual_close(device);
    else
        sound_real_close(device);
}

void plat_sound_device_stopping(PlatSoundDevice* device) {
    if (device->is_virtual) sound_virtual_stopping(true);
}

void plat_sound_device_going_on(PlatSoundDevice* device) {
    if (device->is_virtual) sound_virtual_stopping(false);
}

PlatSoundBuffer* plat_sound_buffer_create(PlatSoundDevice* device, uint32_t bytes) {
    if (device->buffer || bytes == 0 || bytes % plat_sound_frame_bytes != 0) return nullptr;
    if (!device->is_virtual) return sound_real_buffer_create(device, bytes);
    PlatSoundBuffer* buffer = sound_ring_create(device, bytes);
    sound_virtual_attach(device, buffer);
    return buffer;
}

void plat_sound_buffer_release(PlatSoundBuffer* buffer) {
    if (!buffer->device->is_virtual) return sound_real_buffer_release(buffer);
    sound_virtual_attach(buffer->device, nullptr);
    delete buffer;
}

bool plat_sound_buffer_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire,
                            PlatSoundLock* out) {
    if (!buffer->device->is_virtual) return sound_real_lock(buffer, offset, bytes, entire, out);
    return !sound_virtual_refuses_lock() && sound_ring_lock(buffer, offset, bytes, entire, out);
}

bool plat_sound_buffer_lost(PlatSoundBuffer* buffer) {
    return buffer->lost;
}

void plat_sound_buffer_unlock(PlatSoundBuffer* buffer, const PlatSoundLock* lock) {
    if (buffer->device->is_virtual)
        sound_ring_unlock(buffer);
    else
        sound_real_unlock(buffer, lock);
}

void plat_sound_buffer_set_position(PlatSoundBuffer* buffer, uint32_t offset) {
    if (buffer->device->is_virtual)
        sound_ring_set_position(buffer, offset);
    else
        sound_real_set_position(buffer, offset);
}

void plat_sound_buffer_play_looping(PlatSoundBuffer* buffer) {
    if (buffer->device->is_virtual)
        sound_ring_play(buffer);
    else
        sound_real_play(buffer);
}

uint32_t plat_sound_buffer_position(PlatSoundBuffer* buffer) {
    return buffer->device->is_virtual ? sound_ring_position(buffer, false) : sound_real_position(buffer);
}

uint64_t plat_sound_buffer_consumed(PlatSoundBuffer* buffer) {
    return buffer->device->is_virtual ? sound_ring_consumed(buffer) : sound_real_consumed(buffer);
}

uint64_t plat_sound_clock_ns(PlatSoundBuffer* buffer) {
    return buffer->device->is_virtual ? sound_virtual_clock_ns() : uint64_t(sound_clock_ns());
}

bool plat_sound_buffer_restore(PlatSoundBuffer* buffer) {
    if (!buffer->device->is_virtual) return sound_real_restore(buffer);
    if (!buffer->lost) return true;
    if (!sound_virtual_restore()) return false;
    sound_ring_restored(buffer);
    return true;
}

// --- the ring ----------------------------------------------------------------

PlatSoundBuffer* sound_ring_create(PlatSoundDevice* device, uint32_t bytes) {
    auto* buffer = new PlatSoundBuffer;
    buffer->device = device;
    buffer->ring.assign(bytes, 0);
    return buffer;
}

bool sound_ring_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out) {
    const uint32_t size = uint32_t(buffer->ring.size());
    if (entire) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return false;
    if (buffer->lost) return false;
    const uint32_t first = std::min(bytes, size - offset);
    *out = {buffer->ring.data() + offset, first, first < bytes ? buffer->ring.data() : nullptr, bytes - first};
    return true;
}

void sound_ring_unlock(PlatSoundBuffer* buffer) {
    plat_handoff_jitter();
    // Taking the mutex publishes the written bytes to the device's reader.
    std::lock_guard hold(buffer->mutex);
}

void sound_ring_set_position(PlatSoundBuffer* buffer, uint32_t offset) {
    std::lock_guard hold(buffer->mutex);
    const uint64_t at = offset % buffer->ring.size();
    buffer->taken = buffer->origin = buffer->reported = buffer->anchor_bytes = at;
    buffer->anchor_ns = sound_clock_ns();
}

void sound_ring_play(PlatSoundBuffer* buffer) {
    std::lock_guard hold(buffer->mutex);
    if (!buffer->playing) {
        // The cursor stands until the device says when the ring is heard.
        buffer->playing = true;
        buffer->anchor_bytes = buffer->taken;
        buffer->anchor_ns = std::numeric_limits<int64_t>::max();
    }
}

uint32_t sound_ring_position(PlatSoundBuffer* buffer, bool smooth) {
    std::lock_guard hold(buffer->mutex);
    uint64_t cursor = buffer->taken;
    if (buffer->playing && smooth) {
        // The device reports what is heard now and then (as it takes a
        // block); between reports the cursor runs on at the playing rate,
        // but only as far as the device has taken.
        const int64_t elapsed = std::max<int64_t>(0, sound_clock_ns() - buffer->anchor_ns);
        const uint64_t frames = uint64_t(elapsed) * plat_sound_rate / 1000000000u;
        cursor = std::min(buffer->taken, buffer->anchor_bytes + frames * plat_sound_frame_bytes);
    }
    buffer->reported = std::max(buffer->reported, cursor);
    return uint32_t(buffer->reported % buffer->ring.size());
}

uint64_t sound_ring_consumed(PlatSoundBuffer* buffer) {
    std::lock_guard hold(buffer->mutex);
    return buffer->taken - buffer->origin;
}

void sound_ring_restored(PlatSoundBuffer* buffer) {
    buffer->lost = false;
    std::lock_guard hold(buffer->mutex);
    buffer->playing = false;
}

namespace {

void heard_locked(PlatSoundBuffer* buffer, uint64_t behind, int64_t now_ns) {
    if (!buffer->playing) return;
    const uint64_t played = buffer->taken - buffer->origin;
    if (behind <= played) {
        buffer->anchor_bytes = buffer->taken - behind;
        buffer->anchor_ns = now_ns;
        return;
    }
    // Not even the ring's first byte is heard yet: it will be once the rest
    // of what is ahead of it has played.
    const uint64_t early_frames = (behind - played) / plat_sound_frame_bytes;
    buffer->anchor_bytes = buffer->origin;
    buffer->anchor_ns = now_ns + int64_t(early_frames * 1000000000u / plat_sound_rate);
}

void take_locked(PlatSoundBuffer* buffer, uint32_t count, SoundSink sink, void* user) {
    static const uint8_t silence[4096] = {};
    if (!buffer->playing) {
        for (uint32_t done = 0; done < count;) {
            const uint32_t piece = std::min<uint32_t>(count - done, sizeof silence);
            sink(silence, piece, user);
            done += piece;
        }
        return;
    }
    const uint64_t size = buffer->ring.size();
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = uint32_t(buffer->taken % size);
        const uint32_t piece = uint32_t(std::min<uint64_t>(count - done, size - at));
        sink(buffer->ring.data() + at, piece, user);
        buffer->taken += piece;
        done += piece;
    }
}

}  // namespace

void sound_ring_heard(PlatSoundBuffer* buffer, uint64_t behind, int64_t now_ns) {
    std::lock_guard hold(buffer->mutex);
    heard_locked(buffer, behind, now_ns);
}

void sound_ring_take(PlatSoundBuffer* buffer, uint32_t count, SoundSink sink, void* user) {
    std::lock_guard hold(buffer->mutex);
    take_locked(buffer, count, sink, user);
}

void sound_ring_take_heard(PlatSoundBuffer* buffer, uint32_t count, SoundSink sink, void* user, uint64_t behind,
                           int64_t now_ns) {
    std::lock_guard hold(buffer->mutex);
    take_locked(buffer, count, sink, user);
    heard_locked(buffer, behind, now_ns);
}
