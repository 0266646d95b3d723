// Real sound back end: DirectSound. The ring is the secondary buffer itself
// and its play cursor is the show's clock.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include "platform/sound_ring.h"
#include "platform/win32/internal.h"

struct SoundNative {
    IDirectSound* direct_sound;
    IDirectSoundBuffer* primary;
};

struct SoundNativeBuffer {
    IDirectSoundBuffer* buffer;
    uint32_t size;
    // Bytes played since the position was set, counted from the cursor's
    // moves as they are seen.
    uint32_t last_cursor;
    uint64_t consumed;
};

namespace {

WAVEFORMATEX output_format() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = plat_sound_rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(plat_sound_frame_bytes);
    format.nAvgBytesPerSec = plat_sound_rate * plat_sound_frame_bytes;
    return format;
}

IDirectSoundBuffer* dsb(PlatSoundBuffer* buffer) {
    return buffer->native->buffer;
}

// The play cursor, with the bytes passed since the last look added to the count.
uint32_t advance(PlatSoundBuffer* buffer) {
    SoundNativeBuffer* native = buffer->native;
    DWORD play = 0, write = 0;
    if (FAILED(native->buffer->GetCurrentPosition(&play, &write)))
        return native->last_cursor;
    const uint32_t cursor = uint32_t(play) % native->size;
    native->consumed += (cursor + native->size - native->last_cursor) % native->size;
    native->last_cursor = cursor;
    return cursor;
}

}  // namespace

PlatSoundDevice* sound_real_open(PlatWindow* window) {
    IDirectSound* direct_sound = nullptr;
    if (FAILED(DirectSoundCreate(nullptr, &direct_sound, nullptr)))
        return nullptr;
    HWND focus = win32_window_handle(window);
    if (!focus)
        focus = GetDesktopWindow();
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    WAVEFORMATEX format = output_format();
    if (FAILED(direct_sound->SetCooperativeLevel(focus, DSSCL_PRIORITY)) ||
        FAILED(direct_sound->CreateSoundBuffer(&description, &primary, nullptr)) ||
        FAILED(primary->SetFormat(&format))) {
        if (primary)
            primary->Release();
        direct_sound->Release();
        return nullptr;
    }
    return new PlatSoundDevice{false, new SoundNative{direct_sound, primary}, nullptr};
}

void sound_real_close(PlatSoundDevice* device) {
    device->native->primary->Release();
    device->native->direct_sound->Release();
    delete device->native;
    delete device;
}

PlatSoundBuffer* sound_real_buffer_create(PlatSoundDevice* device, uint32_t bytes) {
    WAVEFORMATEX format = output_format();
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // The cursor as the sound is heard; playing goes on when the window loses focus.
    description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &format;
    IDirectSoundBuffer* secondary = nullptr;
    if (FAILED(device->native->direct_sound->CreateSoundBuffer(&description, &secondary, nullptr)))
        return nullptr;
    auto* buffer = new PlatSoundBuffer;
    buffer->device = device;
    buffer->native = new SoundNativeBuffer{secondary, bytes, 0, 0};
    device->buffer = buffer;
    return buffer;
}

void sound_real_buffer_release(PlatSoundBuffer* buffer) {
    dsb(buffer)->Stop();
    dsb(buffer)->Release();
    buffer->device->buffer = nullptr;
    delete buffer->native;
    delete buffer;
}

bool sound_real_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out) {
    const uint32_t size = buffer->native->size;
    if (entire) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return false;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD size1 = 0, size2 = 0;
    const HRESULT result =
        dsb(buffer)->Lock(offset, bytes, &part1, &size1, &part2, &size2, entire ? DSBLOCK_ENTIREBUFFER : 0);
    if (result == DSERR_BUFFERLOST) buffer->lost = true;
    if (FAILED(result)) return false;
    *out = {static_cast<uint8_t*>(part1), uint32_t(size1), static_cast<uint8_t*>(part2), uint32_t(size2)};
    if (!out->part2) out->size2 = 0;
    return true;
}

void sound_real_unlock(PlatSoundBuffer* buffer, const PlatSoundLock* lock) {
    dsb(buffer)->Unlock(lock->part1, lock->size1, lock->part2, lock->size2);
}

void sound_real_set_position(PlatSoundBuffer* buffer, uint32_t offset) {
    const uint32_t at = offset % buffer->native->size;
    dsb(buffer)->SetCurrentPosition(at);
    buffer->native->last_cursor = at;
    buffer->native->consumed = 0;
}

void sound_real_play(PlatSoundBuffer* buffer) {
    dsb(buffer)->Play(0, 0, DSBPLAY_LOOPING);
}

uint32_t sound_real_position(PlatSoundBuffer* buffer) {
    return advance(buffer);
}

uint64_t sound_real_consumed(PlatSoundBuffer* buffer) {
    advance(buffer);
    return buffer->native->consumed;
}

bool sound_real_restore(PlatSoundBuffer* buffer) {
    if (!buffer->lost) return true;
    if (FAILED(dsb(buffer)->Restore())) return false;
    buffer->lost = false;
    return true;
}

void plat_raise_process_priority() {
    // A capture on the virtual device has no deadline to keep.
    if (sound_virtual_active()) return;
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}
