// The soundtrack: one Ogg Vorbis stream decoded from its memory file.
#include <cstdio>
#include <cstring>

#include "assets/memfile.h"
#include "music/music.h"
#include "music/music_state.h"
#include "music/setup_check.h"
#include "platform/sound.h"

namespace {

const ov_callbacks memfile_callbacks = {memfile_read, memfile_seek, memfile_free, memfile_tell};

// A fill stops only when more than this is left; the streaming thread takes
// the rest with its next refill.
constexpr int fill_reserve = 4096;

// Reads that fail this many times in a row without a byte between them will
// never succeed (a stream not open, a link that cannot be read): from then on
// the stream counts as ended. Damaged pages fail once each and decoding goes on.
constexpr int stuck_after_failures = 64;

}  // namespace

int music_open(const char* name, float offset) {
    MemFile* file = asset_open(name);
    if (!file) return 0;
    // Refused before the decoder sees it, as one it could not read: the
    // decoder would fault or hang on it at the first fill.
    if (!soundtrack_headers_safe(file->data, file->size)) {
        memfile_free(file);
        return 0;
    }
    if (ov_open_callbacks(file, &music_state.soundtrack, nullptr, 0, memfile_callbacks) < 0) {
        memfile_free(file);  // a refused source is still ours
        return 0;
    }
    music_state.soundtrack_stuck = false;
    if (offset != 0.0f) {
        music_state.start_offset = offset;
        ov_time_seek(&music_state.soundtrack, double(offset));
    }
    return 1;
}

int pcm_fill(uint8_t* destination, int byte_count) {
    int produced = 0;
    int failures = 0;
    while (byte_count - produced > fill_reserve) {
        const int remaining = byte_count - produced;
        char* at = reinterpret_cast<char*>(destination + produced);
        int section = 0;
        const long got = music_state.soundtrack_stuck
                             ? 0
                             : ov_read(&music_state.soundtrack, at, remaining, 0, 2, 1, &section);
        if (got > 0) {
            produced += int(got);
            failures = 0;
        } else if (got == 0) {
            std::memset(at, 0, size_t(remaining));  // the end: silence from here on
            produced = byte_count;
        } else {
            std::fputs("error in bitstream\n", stdout);
            // A link the decoder could not set up for is not read again: the
            // next read would decode with what it half set up, and fault.
            if (got == OV_EBADLINK || ++failures == stuck_after_failures) music_state.soundtrack_stuck = true;
        }
    }
    return produced;
}

void music_stop() {
    audio_close();
    ov_clear(&music_state.soundtrack);
    music_state.start_offset = 0.0f;
    music_state.start_frame = 0;
    music_state.soundtrack_stuck = false;
}

bool music_seek(uint64_t frame) {
    if (!music_state.stream_buffer) return false;
    music_state.stop_requested = true;
    plat_sound_device_stopping(music_state.sound_device);
    stream_halt();
    plat_sound_device_going_on(music_state.sound_device);
    music_state.stop_requested = false;
    // A frame the stream does not reach is its end: silence from there.
    music_state.soundtrack_stuck = ov_pcm_seek(&music_state.soundtrack, ogg_int64_t(frame)) != 0;
    music_state.start_offset = 0.0f;
    music_state.start_frame = frame;
    {
        std::lock_guard hold(music_state.stream_lock);
        music_state.bytes_written = 0;
        music_state.write_offset = 0;
    }
    music_start();
    return true;
}
