// A long video made by two capture processes at once, each drawing one part
// of the show and encoding it, then joined without encoding the pictures
// again. The GL driver draws on one thread per process (see main.cpp), so a
// single process leaves the second processor to the encoder, which needs
// about half of it; two processes keep both busy.
#pragma once
#include <cstdint>
#include <string>

#include "tools/capture/loudness.h"
#include "tools/capture/options.h"

// The frame where the second part starts: early in the scene that begins
// nearest the middle of the range, at the first keyframe the range has there,
// so that the joined video keeps its keyframe every half second and the
// second part draws at most that much that it does not write. 0 when the
// range is better made in one process (a folder, WebM, --times, a range
// within one scene, a part under a second).
int64_t parts_split_frame(const CaptureOptions& options, const CaptureRange& range);

// True in a process started as one of the parts.
bool parts_is_part();
// In a part: the file its sound goes to as well, bare 16-bit stereo samples,
// for the loudness of the whole range. Empty elsewhere.
std::string parts_sound_file();

struct PartsEnd {
    int exit_code;
    std::string message;  // to say at the end; empty when all went well
    bool measured;        // `loudness` has the figures of the sound kept
    LoudnessFigures loudness;
};

// Makes options.out from two parts split at `split`; `program` is this
// program, `stage` the absolute stage folder. A part that fails or is stopped
// stops the other; what was drawn from the range's start on without a gap is
// still joined into options.out, and the rest removed.
PartsEnd parts_capture(const CaptureOptions& options, int64_t split, const std::string& program,
                       const std::string& stage);
