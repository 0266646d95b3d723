// Virtual sound back end for offline capture: no sound card; the clock is
// the count of frames presented, and the streaming thread's pauses follow it.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/jitter.h"
#include "platform/sound_ring.h"
#include "platform/threads.h"

namespace {

struct VirtualSound {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    SoundFrameStep step;     // one presented frame's worth of sound
    PlatSoundRecorder recorder = nullptr;
    void* recorder_user = nullptr;
    PlatSoundDevice* device = nullptr;
    uint64_t clock = 0;      // sound frames presented since the device opened
    bool ever_paused = false;
    bool parked = false;     // the streaming thread rests in a pause...
    uint64_t wake_at = 0;    // ...that ends when `clock` gets here
    bool stopping = false;
    uint32_t failing_restores = 0;
    uint32_t refused_locks = 0;
    bool gone = false;       // lost for good: nothing is taken from the ring
};

VirtualSound virtual_sound;

// The streaming thread rests in a pause that is not yet over.
bool settled() {
    return virtual_sound.stopping || (virtual_sound.parked && virtual_sound.clock < virtual_sound.wake_at);
}

void record(const uint8_t* bytes, uint32_t count, void*) {
    if (virtual_sound.recorder) virtual_sound.recorder(bytes, count, virtual_sound.recorder_user);
}

}  // namespace

bool plat_sound_virtual_begin(int frames_per_second, PlatSoundRecorder recorder, void* user) {
    std::lock_guard hold(virtual_sound.mutex);
    if (frames_per_second <= 0 || virtual_sound.device) return false;
    virtual_sound.active = true;
    virtual_sound.step.fps = uint32_t(frames_per_second);
    virtual_sound.recorder = recorder;
    virtual_sound.recorder_user = user;
    return true;
}

void plat_sound_virtual_end() {
    std::lock_guard hold(virtual_sound.mutex);
    virtual_sound.active = false;
    virtual_sound.recorder = nullptr;
}

bool sound_virtual_active() {
    std::lock_guard hold(virtual_sound.mutex);
    return virtual_sound.active;
}

PlatSoundDevice* sound_virtual_open() {
    std::lock_guard hold(virtual_sound.mutex);
    if (virtual_sound.device) return nullptr;
    virtual_sound.device = new PlatSoundDevice{true, nullptr, nullptr};
    virtual_sound.clock = 0;
    virtual_sound.step.carry = 0;
    virtual_sound.ever_paused = virtual_sound.parked = virtual_sound.stopping = false;
    virtual_sound.failing_restores = virtual_sound.refused_locks = 0;
    virtual_sound.gone = false;
    return virtual_sound.device;
}

void sound_virtual_close(PlatSoundDevice* device) {
    std::lock_guard hold(virtual_sound.mutex);
    virtual_sound.device = nullptr;
    delete device;
}

void sound_virtual_attach(PlatSoundDevice* device, PlatSoundBuffer* buffer) {
    std::lock_guard hold(virtual_sound.mutex);
    device->buffer = buffer;
}

void sound_virtual_stopping(bool stopping) {
    std::lock_guard hold(virtual_sound.mutex);
    virtual_sound.stopping = stopping;
    virtual_sound.changed.notify_all();
}

void plat_sound_virtual_lose(uint32_t failed_restores) {
    std::lock_guard hold(virtual_sound.mutex);
    if (!virtual_sound.device || !virtual_sound.device->buffer) return;
    // The streaming thread rests or has not begun; it sees this after the
    // mutex hands over.
    virtual_sound.device->buffer->lost = true;
    virtual_sound.failing_restores = failed_restores;
}

void plat_sound_virtual_lose_for_good() {
    plat_sound_virtual_lose(UINT32_MAX);
    std::lock_guard hold(virtual_sound.mutex);
    virtual_sound.gone = true;
}

// One of the failures still to come used up; false when none are left.
static bool sound_virtual_fail(uint32_t VirtualSound::*failures) {
    std::lock_guard hold(virtual_sound.mutex);
    if (virtual_sound.*failures == 0) return false;
    if (!virtual_sound.gone) --(virtual_sound.*failures);
    return true;
}

bool sound_virtual_restore() {
    return !sound_virtual_fail(&VirtualSound::failing_restores);
}

uint64_t sound_virtual_clock_ns() {
    std::lock_guard hold(virtual_sound.mutex);
    return virtual_sound.clock * 1000000000u / plat_sound_rate;
}

void plat_sound_virtual_refuse_locks(uint32_t count) {
    std::lock_guard hold(virtual_sound.mutex);
    virtual_sound.refused_locks = count;
}

bool sound_virtual_refuses_lock() {
    return sound_virtual_fail(&VirtualSound::refused_locks);
}

void plat_sound_sleep(uint32_t ms) {
    // Without threads nothing pauses: the caller is the frame loop.
    if (!plat_threads_available()) return;
    plat_handoff_jitter();
    std::unique_lock hold(virtual_sound.mutex);
    if (!virtual_sound.device) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    virtual_sound.ever_paused = virtual_sound.parked = true;
    virtual_sound.wake_at = virtual_sound.clock + uint64_t(ms) * plat_sound_rate / 1000;
    virtual_sound.changed.notify_all();
    virtual_sound.changed.wait(hold, [] {
        return virtual_sound.stopping || virtual_sound.clock >= virtual_sound.wake_at;
    });
    virtual_sound.parked = false;
}

void plat_sound_virtual_settle() {
    // Without threads music_start has already filled the ring and begun playing.
    if (!plat_threads_available()) return;
    std::unique_lock hold(virtual_sound.mutex);
    if (virtual_sound.device) virtual_sound.changed.wait(hold, settled);
}

void plat_sound_virtual_frame() {
    plat_handoff_jitter();
    std::unique_lock hold(virtual_sound.mutex);
    PlatSoundDevice* device = virtual_sound.device;
    if (!device) return;
    const bool paced = virtual_sound.ever_paused;
    if (paced) virtual_sound.changed.wait(hold, settled);

    const uint32_t frames = sound_frame_step(&virtual_sound.step);
    virtual_sound.clock += frames;
    // The streaming thread rests (or never ran), so the ring is still while
    // the device takes from it; the recorder sees the bytes in ring order.
    if (device->buffer && !virtual_sound.gone)
        sound_ring_take(device->buffer, frames * plat_sound_frame_bytes, record, nullptr);

    virtual_sound.changed.notify_all();
    if (paced) virtual_sound.changed.wait(hold, settled);
}
