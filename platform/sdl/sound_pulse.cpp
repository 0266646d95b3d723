// The sound server's output: a thread of its own writes the ring to a
// playback stream block by block and, after each block, tells the ring how
// far behind all it has taken the server is heard.
#include "platform/sdl/sound_pulse.h"

#include <dlfcn.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sound_ring.h"

namespace {

// 1024 frames a block (23 ms), as SDL's; the server is asked to keep two
// ahead (PULSE_LATENCY_MSEC, read by libpulse, sets another latency).
constexpr uint32_t block_bytes = 1024 * plat_sound_frame_bytes;

struct PulseLibrary {
    void* handle = nullptr;
    decltype(&pa_simple_new) simple_new = nullptr;
    decltype(&pa_simple_free) simple_free = nullptr;
    decltype(&pa_simple_write) simple_write = nullptr;
    decltype(&pa_simple_get_latency) simple_get_latency = nullptr;
};

// Loaded once, kept for the process's life.
const PulseLibrary* pulse_library() {
    static const PulseLibrary library = [] {
        PulseLibrary found;
        found.handle = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!found.handle) return found;
        found.simple_new = reinterpret_cast<decltype(&pa_simple_new)>(dlsym(found.handle, "pa_simple_new"));
        found.simple_free = reinterpret_cast<decltype(&pa_simple_free)>(dlsym(found.handle, "pa_simple_free"));
        found.simple_write = reinterpret_cast<decltype(&pa_simple_write)>(dlsym(found.handle, "pa_simple_write"));
        found.simple_get_latency =
            reinterpret_cast<decltype(&pa_simple_get_latency)>(dlsym(found.handle, "pa_simple_get_latency"));
        return found;
    }();
    const bool complete =
        library.simple_new && library.simple_free && library.simple_write && library.simple_get_latency;
    return complete ? &library : nullptr;
}

void copy_out(const uint8_t* bytes, uint32_t count, void* user) {
    auto** out = static_cast<uint8_t**>(user);
    std::copy(bytes, bytes + count, *out);
    *out += count;
}

}  // namespace

struct PulseOutput {
    const PulseLibrary* library = nullptr;
    pa_simple* stream = nullptr;
    std::mutex mutex;  // holds `buffer` still while a block is taken
    PlatSoundBuffer* buffer = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::thread writer;
};

namespace {

void write_blocks(PulseOutput* output) {
    uint8_t block[block_bytes] = {};
    while (!output->stop) {
        {
            std::lock_guard hold(output->mutex);
            uint8_t* out = block;
            if (output->buffer) sound_ring_take(output->buffer, block_bytes, copy_out, &out);
        }
        int error = 0;
        // Waits while the server holds as much as it was asked to keep.
        if (output->library->simple_write(output->stream, block, block_bytes, &error) < 0) break;
        const pa_usec_t latency = output->library->simple_get_latency(output->stream, &error);
        if (latency == pa_usec_t(-1)) break;
        const int64_t now = sound_clock_ns();
        std::lock_guard hold(output->mutex);
        if (output->buffer)
            sound_ring_heard(output->buffer, latency * plat_sound_rate / 1000000u * plat_sound_frame_bytes, now);
    }
    output->failed = !output->stop;
}

}  // namespace

PulseOutput* pulse_output_open() {
    const PulseLibrary* library = pulse_library();
    if (!library) return nullptr;
    const pa_sample_spec format{PA_SAMPLE_S16LE, plat_sound_rate, 2};
    pa_buffer_attr wish{};
    wish.maxlength = uint32_t(-1);
    wish.tlength = 2 * block_bytes;
    wish.prebuf = uint32_t(-1);
    wish.minreq = block_bytes;
    wish.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream = library->simple_new(nullptr, "TUSSE!!!!1", PA_STREAM_PLAYBACK, nullptr, "TUSSE!!!!1",
                                            &format, nullptr, &wish, &error);
    if (!stream) return nullptr;
    auto* output = new PulseOutput;
    output->library = library;
    output->stream = stream;
    try {
        output->writer = std::thread(write_blocks, output);
    } catch (const std::system_error&) {
        library->simple_free(stream);
        delete output;
        return nullptr;
    }
    return output;
}

void pulse_output_close(PulseOutput* output) {
    output->stop = true;
    output->writer.join();
    output->library->simple_free(output->stream);
    delete output;
}

void pulse_output_attach(PulseOutput* output, PlatSoundBuffer* buffer) {
    std::lock_guard hold(output->mutex);
    output->buffer = buffer;
}

bool pulse_output_failed(const PulseOutput* output) {
    return output->failed;
}
