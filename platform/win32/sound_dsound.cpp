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
    SoundCursorCount count;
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

// The description without the 3D algorithm's field, which neither buffer uses.
DSBUFFERDESC description_of(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
    DSBUFFERDESC description{};
    description.dwSize = sizeof(DSBUFFERDESC1);
    description.dwFlags = flags;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = format;
    return description;
}

IDirectSoundBuffer* dsb(PlatSoundBuffer* buffer) {
    return buffer->native->buffer;
}

bool read_play_cursor(void* buffer, uint32_t* cursor) {
    DWORD play = 0;
    if (FAILED(static_cast<IDirectSoundBuffer*>(buffer)->GetCurrentPosition(&play, nullptr)))
        return false;
    *cursor = uint32_t(play);
    return true;
}

// Loaded at run time, so that a machine without DirectSound still starts the
// program and is told so; it stays loaded for the rest of the run.
using DirectSoundCreateFunction = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

DirectSoundCreateFunction direct_sound_create() {
    static HMODULE library = LoadLibraryA("dsound.dll");
    if (!library)
        return nullptr;
    return reinterpret_cast<DirectSoundCreateFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundCreate")));
}

}  // namespace

void plat_sound_ask_silent(bool) {}

PlatSoundDevice* sound_real_open(PlatWindow* window) {
    DirectSoundCreateFunction create = direct_sound_create();
    IDirectSound* direct_sound = nullptr;
    if (!create || FAILED(create(nullptr, &direct_sound, nullptr)))
        return nullptr;
    // The level binds to a window; a device opened without one (the tests)
    // binds to the desktop's.
    HWND focus = win32_window_handle(window);
    if (!focus)
        focus = GetDesktopWindow();
    DSBUFFERDESC description = description_of(DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS, 0, nullptr);
    IDirectSoundBuffer* primary = nullptr;
    WAVEFORMATEX format = output_format();
    if (FAILED(direct_sound->SetCooperativeLevel(focus, DSSCL_EXCLUSIVE)) ||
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
    // The cursor as the sound is heard; playing goes on when the window loses focus.
    DSBUFFERDESC description = description_of(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS, bytes, &format);
    IDirectSoundBuffer* secondary = nullptr;
    if (FAILED(device->native->direct_sound->CreateSoundBuffer(&description, &secondary, nullptr)))
        return nullptr;
    auto* buffer = new PlatSoundBuffer;
    buffer->device = device;
    buffer->native = new SoundNativeBuffer;
    buffer->native->buffer = secondary;
    sound_cursor_begin(&buffer->native->count, bytes, read_play_cursor, secondary);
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
    const uint32_t size = buffer->native->count.size;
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
    const uint32_t at = offset % buffer->native->count.size;
    dsb(buffer)->SetCurrentPosition(at);
    sound_cursor_reset(&buffer->native->count, at);
}

void sound_real_play(PlatSoundBuffer* buffer) {
    dsb(buffer)->Play(0, 0, DSBPLAY_LOOPING);
}

uint32_t sound_real_position(PlatSoundBuffer* buffer) {
    return sound_cursor_position(&buffer->native->count);
}

uint64_t sound_real_consumed(PlatSoundBuffer* buffer) {
    return sound_cursor_consumed(&buffer->native->count);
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
