// Where captured frames go: a writer thread behind a short queue, so that
// encoding overlaps the drawing of the next frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/loudness.h"
#include "tools/capture/options.h"

// The show's frame (display/frame.h) is drawn N times larger each way at
// render scale N; the written picture has the size the options give.
constexpr int capture_pixel_bytes = 4;  // red, green, blue, unused; top row first

// One written frame: its picture and the sound the device took while it was
// on screen (44100 / fps sound frames, 16-bit stereo).
struct CaptureFrame {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> sound;
};

struct CaptureOutput;

// Checks that the output can be made before anything is drawn (ffmpeg on the
// PATH for a video, and the file or folder writable); false with a message.
bool capture_output_check(const CaptureOptions& options, std::string* error);
// Starts the output: the folder made, or ffmpeg running. A `sound_copy` that
// is not empty names a file that also gets the sound as written, the bare
// 16-bit stereo samples. Null with a message.
CaptureOutput* capture_output_open(const CaptureOptions& options, const std::string& sound_copy, std::string* error);
// A frame to fill; waits while the writer is a full queue behind.
CaptureFrame* capture_output_frame(CaptureOutput* output);
void capture_output_submit(CaptureOutput* output, CaptureFrame* frame);
// True once writing has failed; later frames are dropped.
bool capture_output_failed(CaptureOutput* output);
// Writes what is queued, finishes the files (waits for ffmpeg) and frees the
// output; false with a message when anything failed. *loudness gets the
// figures of the sound written.
bool capture_output_close(CaptureOutput* output, LoudnessFigures* loudness, std::string* error);
