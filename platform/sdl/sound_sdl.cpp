// Real sound back end: one SDL audio device at the output format, fed from
// the ring by SDL's audio thread; or, where SDL would play through a sound
// server, the server's own output (sound_pulse.cpp), which says when what it
// takes is heard.
#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "platform/sdl/sound_pulse.h"
#include "platform/sound_ring.h"
#include "platform/threads.h"

struct SoundNative {
    SDL_AudioDeviceID id;  // 0 while the server's output plays instead
    PulseOutput* pulse;
    // What SDL does not say is counted: the block it takes and the device's
    // period (SDL asks drivers for a period of one block) are not yet heard.
    uint32_t behind_bytes;
};

namespace {

// 1024 frames a block (23 ms): the play cursor is smoothed between blocks.
constexpr Uint16 block_frames = 1024;

void copy_out(const uint8_t* bytes, uint32_t count, void* user) {
    auto** out = static_cast<uint8_t**>(user);
    std::memcpy(*out, bytes, count);
    *out += count;
}

void SDLCALL feed(void* user, Uint8* stream, int len) {
    auto* device = static_cast<PlatSoundDevice*>(user);
    if (!device->buffer) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    const int64_t now = sound_clock_ns();
    uint8_t* out = stream;
    sound_ring_take_heard(device->buffer, uint32_t(len), copy_out, &out, uint64_t(len) + device->native->behind_bytes,
                          now);
}

SDL_AudioDeviceID open_device(PlatSoundDevice* device) {
    SDL_AudioSpec want{};
    want.freq = int(plat_sound_rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = block_frames;
    want.callback = feed;
    want.userdata = device;
    // No changes allowed: SDL converts to whatever the hardware wants, so the
    // ring always holds the output format.
    SDL_AudioSpec got{};
    const SDL_AudioDeviceID opened = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    device->native->behind_bytes = uint32_t(got.samples) * plat_sound_frame_bytes;
    return opened;
}

// SDL plays through a sound server: its own output can say what is heard.
bool server_driver() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return plat_threads_available() && driver &&
           (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
}

// The server's output where SDL would use a server, else SDL's device.
bool open_output(PlatSoundDevice* device) {
    if (server_driver() && (device->native->pulse = pulse_output_open())) return true;
    device->native->id = open_device(device);
    return device->native->id != 0;
}

void close_output(PlatSoundDevice* device) {
    if (device->native->pulse) pulse_output_close(device->native->pulse);
    if (device->native->id) SDL_CloseAudioDevice(device->native->id);
    device->native->pulse = nullptr;
    device->native->id = 0;
}

SDL_AudioDeviceID id(PlatSoundDevice* device) {
    return device->native->id;
}

void attach(PlatSoundDevice* device, PlatSoundBuffer* buffer) {
    if (device->native->pulse) {
        device->buffer = buffer;
        pulse_output_attach(device->native->pulse, buffer);
        return;
    }
    SDL_LockAudioDevice(id(device));  // the feed runs under this lock
    device->buffer = buffer;
    SDL_UnlockAudioDevice(id(device));
}

bool output_stopped(PlatSoundDevice* device) {
    if (device->native->pulse) return pulse_output_failed(device->native->pulse);
    return SDL_GetAudioDeviceStatus(id(device)) == SDL_AUDIO_STOPPED;
}

}  // namespace

void plat_sound_ask_silent(bool over_asked) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", over_asked ? SDL_HINT_OVERRIDE : SDL_HINT_DEFAULT);
}

PlatSoundDevice* sound_real_open(PlatWindow*) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* device = new PlatSoundDevice{false, new SoundNative{0, nullptr, 0}, nullptr};
    if (!open_output(device)) {
        delete device->native;
        delete device;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return device;
}

void sound_real_close(PlatSoundDevice* device) {
    close_output(device);
    delete device->native;
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

PlatSoundBuffer* sound_real_buffer_create(PlatSoundDevice* device, uint32_t bytes) {
    PlatSoundBuffer* buffer = sound_ring_create(device, bytes);
    attach(device, buffer);
    return buffer;
}

void sound_real_buffer_release(PlatSoundBuffer* buffer) {
    attach(buffer->device, nullptr);
    delete buffer;
}

bool sound_real_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, bool entire, PlatSoundLock* out) {
    if (output_stopped(buffer->device)) buffer->lost = true;
    return sound_ring_lock(buffer, offset, bytes, entire, out);
}

void sound_real_unlock(PlatSoundBuffer* buffer, const PlatSoundLock*) {
    sound_ring_unlock(buffer);
}

void sound_real_set_position(PlatSoundBuffer* buffer, uint32_t offset) {
    sound_ring_set_position(buffer, offset);
}

void sound_real_play(PlatSoundBuffer* buffer) {
    sound_ring_play(buffer);
    if (id(buffer->device)) SDL_PauseAudioDevice(id(buffer->device), 0);
}

uint32_t sound_real_position(PlatSoundBuffer* buffer) {
    return sound_ring_position(buffer, true);
}

uint64_t sound_real_consumed(PlatSoundBuffer* buffer) {
    return sound_ring_consumed(buffer);
}

bool sound_real_restore(PlatSoundBuffer* buffer) {
    if (!buffer->lost) return true;
    // Not under the ring's mutex: reopening waits for the device's reader, which takes it.
    PlatSoundDevice* device = buffer->device;
    close_output(device);
    if (!open_output(device)) return false;
    attach(device, buffer);
    sound_ring_restored(buffer);
    return true;
}

void plat_raise_process_priority() {
    // The virtual device waits for frames and has no deadline: a capture
    // keeps the priority it was started with (a niced run stays niced).
    if (sound_virtual_active()) return;
    // Niceness belongs to each thread on Linux; raise every thread there is
    // now (threads made later inherit it from their maker).
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* entry = readdir(tasks)) {
        const int task = std::atoi(entry->d_name);
        if (task > 0) setpriority(PRIO_PROCESS, id_t(task), -10);
    }
    closedir(tasks);
}
