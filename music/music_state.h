// The music module's state: the sound device and its ring, the soundtrack
// stream, the streaming thread and what it shares with the clock.
#pragma once
#define OV_EXCLUDE_STATIC_CALLBACKS  // the stdio callbacks: unused here
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct PlatSoundDevice;
struct PlatSoundBuffer;

struct MusicState {
    PlatSoundDevice* sound_device;  // opened at the output format (the primary buffer's role)
    PlatSoundBuffer* stream_buffer; // the one-second ring

    // The pair the clock reads; written by the streaming thread.
    std::mutex stream_lock;
    uint64_t bytes_written;  // all bytes produced into the ring since the first fill
    uint32_t write_offset;   // bytes_written modulo the ring size: where the next refill begins

    // The device went away and did not come back: from then on the clock
    // runs on the device's own clock from where it stood at the loss, so the
    // show goes on (without sound) to its end.
    std::atomic<bool> clock_on_wall;
    uint64_t wall_since_ns;  // under stream_lock, with...
    float wall_base;         // ...the clock's reading at the loss
    uint32_t failed_restores;  // in a row; the streaming thread's (or turn's) own

    std::atomic<bool> stream_playing;
    std::atomic<bool> stop_requested;
    std::atomic<bool> stream_finished{true};
    std::thread thread;
    // Without threads the frame loop does the streaming work: from
    // music_start until audio_close, music_time runs its turns.
    bool stream_inline;
    bool turning;             // a turn under way, which the clock must not enter again
    uint64_t turn_consumed;   // the device's count of bytes played at the last turn
    std::vector<uint8_t> staging;  // each refill decodes into it

    OggVorbis_File soundtrack;
    float start_offset;
    uint64_t start_frame;   // where the last seek put the stream, in sound frames
    bool soundtrack_stuck;  // reads kept failing: counted as the end of the stream

    // A process that ends without music_stop must not abort on the way out.
    ~MusicState() {
        if (thread.joinable()) thread.detach();
    }
};

extern MusicState music_state;

int stream_thread(void* unused);
// Ends the streaming, thread or frame-loop turns, once stop_requested is set.
void stream_halt();
