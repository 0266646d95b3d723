// The capture program's command line and the frames it asks for.
#pragma once
#include <cstdint>
#include <string>

#include "display/frame.h"

struct CaptureOptions {
    int fps = 60;
    std::string out;            // a video file (.mp4, .mkv, .webm) or a folder
    std::string stage;          // the folder with vazov.tmp and data/; empty: found
    int width = frame_width;    // the written picture; the show's 4:3 frame is
    int height = frame_height;  // scaled into it
    double from = 0.0;          // seconds of show
    double to = -1.0;           // negative: to the show's end
    bool print_times = false;
    bool full_preroll = false;
    bool stats = false;         // where the time went, printed at the end
    bool enlarge = false;       // draw at the frame's size and enlarge, whatever the size
    bool lossless = false;      // FFV1 and FLAC in Matroska: the frames exactly
    bool web = false;           // H.264 High and AAC sized for a web page, with the encoder's PSNR
    bool help = false;
    bool version = false;
};

enum class CaptureKind { video, folder };

// Frames are numbered from the show's start: frame j has show_time j / fps.
// The range is [first, end); a still has end = first + 1. end is -1 when the
// range runs to the show's end.
struct CaptureRange {
    int64_t first;
    int64_t end;
};

// False with a message in *error when the command line is wrong; --help and
// --version set `help` or `version` and skip the other checks.
bool capture_options_parse(int argc, const char* const* argv, CaptureOptions* options, std::string* error);
CaptureRange capture_range(const CaptureOptions& options);
// The render scale the show is drawn at: the largest power of two, up to
// capture_scale_limit, whose frame (640N x 480N) fits in the picture size;
// 1 with --enlarge. The scaler makes up the rest.
int capture_render_scale(const CaptureOptions& options);
constexpr int capture_scale_limit = 8;
// Frames from one keyframe to the next in a video: half a second, rounded,
// so that a player can start or seek anywhere without waiting long.
int capture_keyframe_interval(int fps);
// What a run that ended early leaves: "the 690 frames from 50.00 s to
// 61.50 s are kept in NAME", for `frames` frames from frame `first`.
std::string capture_kept_text(int64_t frames, int64_t first, int fps, const std::string& out);
// Video when the name ends in a video extension (any letter case).
CaptureKind capture_kind(const std::string& out);
// The file extension ffmpeg is asked to write for; empty for a folder.
std::string capture_video_extension(const std::string& out);

extern const char* const capture_usage;
