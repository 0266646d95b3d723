// A long video made by several capture processes at once, each drawing one
// part of the show and encoding it, then joined without encoding the pictures
// again. The GL driver draws on one thread per process (see main.cpp), so a
// single process leaves the second processor to the encoder, which needs
// about half of it; two processes keep both busy, and more use more.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/loudness.h"
#include "tools/capture/options.h"

// One part a scene at most.
constexpr int parts_most = 4;

// How many parts the processors this runs on keep busy: two on two, up to
// parts_most with more (TUSSE_CAPTURE_PROCESSES, a developer setting, gives
// the number: 1 for one process).
int parts_wanted();

// The frames where the parts after the first start, at most `count - 1`: each
// early in a scene that begins a second or more inside the range, at the
// first keyframe the range has there, so that the joined video keeps its
// keyframe every half second and each part draws at most that much that it
// does not write; of those, the ones that leave the longest part shortest.
// Empty when the range is better made in one process (a folder, WebM,
// --times, a range within one scene, a part under a second).
std::vector<int64_t> parts_splits(const CaptureOptions& options, const CaptureRange& range, int count);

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

// Makes options.out from parts split at `splits`; `program` is this program,
// `stage` the absolute stage folder. A part that fails or is stopped stops the
// others; what was drawn from the range's start on without a gap is still
// joined into options.out, and the rest removed. Progress is shown for all of
// them together.
PartsEnd parts_capture(const CaptureOptions& options, const std::vector<int64_t>& splits, const std::string& program,
                       const std::string& stage);
