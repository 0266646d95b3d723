// A long video made by two capture processes at once, each drawing one part
// of the show and encoding it, then joined without encoding the pictures
// again. The GL driver draws on one thread per process (see main.cpp), so a
// single process leaves the second processor to the encoder, which needs
// about half of it; two processes keep both busy.
#pragma once
#include <cstdint>
#include <string>

#include "tools/capture/options.h"

// The frame where the second part starts: the first frame of the scene that
// begins nearest the middle of the range, so that neither part draws frames
// it does not write. 0 when the range is better made in one process (a
// folder, WebM, --times, a range within one scene, a part under a second).
int64_t parts_split_frame(const CaptureOptions& options, const CaptureRange& range);

// True in a process started as one of the parts.
bool parts_is_part();

// Makes options.out from two parts split at `split`; `program` is this
// program, `stage` the absolute stage folder. False with a message.
bool parts_capture(const CaptureOptions& options, int64_t split, const std::string& program,
                   const std::string& stage, std::string* error);
