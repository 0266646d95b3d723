// Real sound back end: one SDL audio device at the output format, fed from
// the ring by SDL's audio thread.
#include <SDL.h>
#include <dirent.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "platform/sound_ring.h"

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
    uint8_t* out = stream;
    sound_ring_take(device->buffer, uint32_t(len), sound_clock_ns(), copy_out, &out);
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
    return SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
}

}  // namespace

PlatSoundDevice* sound_sdl_open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    auto* device = new PlatSoundDevice{false, 0, nullptr};
    device->sdl_id = open_device(device);
    if (device->sdl_id == 0) {
        delete device;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return device;
}

void sound_sdl_close(PlatSoundDevice* device) {
    SDL_CloseAudioDevice(device->sdl_id);
    delete device;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sound_sdl_attach(PlatSoundDevice* device, PlatSoundBuffer* buffer) {
    SDL_LockAudioDevice(device->sdl_id);  // the feed runs under this lock
    device->buffer = buffer;
    SDL_UnlockAudioDevice(device->sdl_id);
}

void sound_sdl_play(PlatSoundDevice* device) {
    SDL_PauseAudioDevice(device->sdl_id, 0);
}

bool sound_sdl_lost(PlatSoundDevice* device) {
    return SDL_GetAudioDeviceStatus(device->sdl_id) == SDL_AUDIO_STOPPED;
}

bool sound_sdl_reopen(PlatSoundDevice* device) {
    SDL_CloseAudioDevice(device->sdl_id);
    device->sdl_id = open_device(device);
    return device->sdl_id != 0;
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
