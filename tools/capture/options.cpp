#include "tools/capture/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show/timeline.h"

const char* const capture_usage =
    "Usage: tusse-capture [options]\n"
    "Renders the show offline, headless, frame by frame with its soundtrack.\n"
    "\n"
    "  --out NAME    NAME ending in .mp4, .mkv, .mov or .webm: a video made by\n"
    "                ffmpeg (QuickTime keeps the sound as it is); any other NAME:\n"
    "                a folder that gets frame_000000.png,\n"
    "                frame_000001.png, ... and sound.wav (default: tusse.mp4).\n"
    "                Relative to the folder the command is started in.\n"
    "                A video's colours are converted with the BT.709 matrix and\n"
    "                tagged so when it is wider than 1024 or taller than 576,\n"
    "                else with BT.601 (tagged SMPTE 170M); limited range. It has\n"
    "                a keyframe every half second and only there.\n"
    "  --stage DIR   the folder that holds vazov.tmp and data/ (default: the\n"
    "                current folder when it holds them, else the installed show)\n"
    "  --size WxH    picture size, 16 to 7680 each way, even for a video\n"
    "                (default 640x480): the 4:3 picture scaled to fit, centred,\n"
    "                black around it. The show is drawn at the largest of\n"
    "                640x480, 1280x960, 2560x1920 and 5120x3840 that fits, then\n"
    "                scaled to fit by repeating pixels (whole multiples) or a\n"
    "                bicubic filter:\n"
    "                  640x480, 1280x720      drawn at 640x480 (720 < 960)\n"
    "                  1280x960, 1920x1080    at 1280x960 (1080p enlarged 1.125)\n"
    "                  2560x1920 to 3840x2160 at 2560x1920\n"
    "                  5120x3840 and larger   at 5120x3840\n"
    "                Drawing costs about as many times more as it has pixels,\n"
    "                and ffmpeg encodes the larger picture: measured, processor\n"
    "                ms a frame (drawing + ffmpeg) 25 + 5 at 640x480, 116 + 17\n"
    "                at 1920x1080, 462 + 59 at 2880x2160; the whole show at\n"
    "                1920x1080 took 8 minutes on two shared cores.\n"
    "  --enlarge     draw at 640x480 and enlarge it to --size, as before:\n"
    "                quicker, softer (1920x1080: 49 + 19 ms a frame)\n"
    "  --lossless    a master: every frame's RGB exactly (FFV1) and the sound\n"
    "                exactly (FLAC); --out must end in .mkv. About 4.7 times\n"
    "                the size of the H.264 (5.6 MB a second of show at\n"
    "                1920x1080) and twice ffmpeg's time\n"
    "  --web         a recording for a web page: H.264 High profile at a\n"
    "                quality that keeps the whole show under 10 MB (about 40 dB\n"
    "                against the frames), AAC at 128 kb/s; --out must end in\n"
    "                .mp4 (or .mov). ffmpeg then says what it does, the encoder\n"
    "                its PSNR against the frames it was given among it\n"
    "  --fps N       frames per second of show time, 2 to 1000 (default 60)\n"
    "  --from S      first second of the show to write (default 0)\n"
    "  --to S        second where writing stops, not included (default: the\n"
    "                show's end); equal to --from: a single still\n"
    "                Times are rounded to the nearest frame.\n"
    "  --times       print each written frame's number and show time on\n"
    "                standard output\n"
    "  --full-preroll  draw every frame from the show's start before the range\n"
    "                (by default only the range's scene is drawn from its start,\n"
    "                and one frame of each scene before it)\n"
    "  --stats       at the end, print where the time went: each stage's wall\n"
    "                and processor milliseconds a written frame\n"
    "  --help        this text\n"
    "  --version     the version\n"
    "\n"
    "An MP4 or MKV across scene starts is drawn by up to four processes at\n"
    "once, split there, as many as two thirds of the processors it may use.\n"
    "Progress (of all of them) goes to standard error, and at the end the\n"
    "sound's integrated loudness (LUFS, gated as in EBU R 128) and its true\n"
    "peak (dBTP).\n"
    "SIGINT or SIGTERM stops it after the frame being drawn, keeping what was\n"
    "written from the range's start on as a finished video; an ffmpeg that\n"
    "takes no data, or does not end, for 60 s is killed and its video removed.\n";

namespace {

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i])
            return false;
    return true;
}

bool parse_seconds(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0.0 || value > 1e6)
        return false;
    *out = value;
    return true;
}

bool parse_fps(const char* text, int* out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The sound device's ring holds one second: a frame of a whole second
    // would move its cursor all the way round, which reads as no move.
    if (end == text || *end != '\0' || errno != 0 || value < 2 || value > 1000)
        return false;
    *out = int(value);
    return true;
}

// "1920x1080": both sides from 16 to 7680.
bool parse_size(const std::string& text, int* width, int* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    int sides[2];
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        sides[i] = std::atoi(part.c_str());
        if (sides[i] < 16 || sides[i] > 7680)
            return false;
    }
    *width = sides[0];
    *height = sides[1];
    return true;
}

}  // namespace

bool capture_options_parse(int argc, const char* const* argv, CaptureOptions* options, std::string* error) {
    CaptureOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool has_value = false;
        // Both "--fps 30" and "--fps=30".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        const bool takes_value = name == "--out" || name == "--fps" || name == "--from" || name == "--to" ||
                                 name == "--stage" || name == "--size";
        if (takes_value && !has_value) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!takes_value && has_value) {
            *error = name + " takes no value";
            return false;
        }
        if (name == "--help" || name == "--version") {
            (name == "--help" ? options->help : options->version) = true;
            return true;
        } else if (name == "--times") {
            o.print_times = true;
        } else if (name == "--full-preroll") {
            o.full_preroll = true;
        } else if (name == "--stats") {
            o.stats = true;
        } else if (name == "--enlarge") {
            o.enlarge = true;
        } else if (name == "--lossless") {
            o.lossless = true;
        } else if (name == "--web") {
            o.web = true;
        } else if (name == "--out") {
            if (value.empty()) {
                *error = "--out needs a name";
                return false;
            }
            o.out = value;
        } else if (name == "--stage") {
            if (value.empty()) {
                *error = "--stage needs a folder";
                return false;
            }
            o.stage = value;
        } else if (name == "--size") {
            if (!parse_size(value, &o.width, &o.height)) {
                *error = "--size wants WIDTHxHEIGHT, each from 16 to 7680, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--fps") {
            if (!parse_fps(value.c_str(), &o.fps)) {
                *error = "--fps wants a whole number from 2 to 1000, not \"" + value + "\"";
                return false;
            }
        } else if (name == "--from" || name == "--to") {
            if (!parse_seconds(value.c_str(), name == "--from" ? &o.from : &o.to)) {
                *error = name + " wants seconds (a number of 0 or more), not \"" + value + "\"";
                return false;
            }
        } else {
            *error = "unknown option " + name + " (see --help)";
            return false;
        }
    }
    if (o.to >= 0.0 && o.to < o.from) {
        *error = "--to is before --from";
        return false;
    }
    if (o.from > double(show_end)) {
        *error = "--from is past the show's end (90 s)";
        return false;
    }
    if (o.out.empty())
        o.out = "tusse.mp4";
    // FFV1 and FLAC have no place in the other containers that players take.
    if (o.lossless && capture_video_extension(o.out) != "mkv") {
        *error = "--lossless writes Matroska: give --out a name ending in .mkv, not \"" + o.out + "\"";
        return false;
    }
    // Browsers play H.264 and AAC in MP4; QuickTime is how a part of one comes.
    const std::string extension = capture_video_extension(o.out);
    if (o.web && (o.lossless || (extension != "mp4" && extension != "mov"))) {
        *error = "--web writes MP4: give --out a name ending in .mp4, not \"" + o.out + "\"" +
                 (o.lossless ? ", and no --lossless" : "");
        return false;
    }
    // The encoders halve the colour planes both ways.
    if (capture_kind(o.out) == CaptureKind::video && !o.lossless && (o.width % 2 || o.height % 2)) {
        *error = "--size wants even numbers for a video";
        return false;
    }
    *options = o;
    return true;
}

CaptureRange capture_range(const CaptureOptions& options) {
    const int64_t first = std::llround(options.from * options.fps);
    if (options.to < 0.0)
        return {first, -1};
    const int64_t end = std::llround(options.to * options.fps);
    return {first, end > first ? end : first + 1};
}

int capture_render_scale(const CaptureOptions& options) {
    int scale = 1;
    while (!options.enlarge && scale < capture_scale_limit && frame_width * scale * 2 <= options.width &&
           frame_height * scale * 2 <= options.height)
        scale *= 2;
    return scale;
}

int capture_keyframe_interval(int fps) {
    return std::max(1, int(std::lround(fps / 2.0)));
}

std::string capture_kept_text(int64_t frames, int64_t first, int fps, const std::string& out) {
    char text[96];
    std::snprintf(text, sizeof text, "the %lld frame%s from %.2f s to %.2f s %s kept in ",
                  static_cast<long long>(frames), frames == 1 ? "" : "s", double(first) / fps,
                  double(first + frames) / fps, frames == 1 ? "is" : "are");
    return text + out;
}

CaptureKind capture_kind(const std::string& out) {
    return capture_video_extension(out).empty() ? CaptureKind::folder : CaptureKind::video;
}

std::string capture_video_extension(const std::string& out) {
    for (const char* ext : {".mp4", ".mkv", ".mov", ".webm"})
        if (ends_with(out, ext))
            return ext + 1;
    return {};
}
