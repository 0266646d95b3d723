// What ffmpeg is asked for, by picture size, frame rate and kind of output,
// and where a two-process capture splits its range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/capture/parts.h"
#include "tools/capture/writers.h"

namespace {

// The value after `name`, or "(none)".
std::string after(const std::vector<std::string>& args, const std::string& name) {
    const auto at = std::find(args.begin(), args.end(), name);
    return at == args.end() || at + 1 == args.end() ? "(none)" : *(at + 1);
}

CaptureOptions options_for(int width, int height, const char* out, int fps = 60) {
    CaptureOptions o;
    o.width = width;
    o.height = height;
    o.out = out;
    o.fps = fps;
    return o;
}

// Standard definition runs up to PAL's 1024x576 (its widescreen picture in
// square pixels); a pixel more either way is high definition.
TEST(CaptureVideoArguments, ColourMatrixAndTagsFollowThePictureSize) {
    const struct {
        int width, height;
        const char* out;
        VideoColour colour;
    } cases[] = {
        {640, 480, "a.mp4", VideoColour::bt601},   {720, 576, "a.mp4", VideoColour::bt601},
        {1024, 576, "a.mkv", VideoColour::bt601},  {1026, 576, "a.mp4", VideoColour::bt709},
        {1024, 578, "a.mov", VideoColour::bt709},  {1280, 720, "a.mp4", VideoColour::bt709},
        {1920, 1080, "a.mp4", VideoColour::bt709}, {3840, 2160, "a.mkv", VideoColour::bt709},
        {16, 16, "a.webm", VideoColour::bt601},    {1920, 1080, "a.webm", VideoColour::bt709},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.out);
        EXPECT_EQ(video_colour(c.width, c.height), c.colour);
        const std::vector<std::string> args = video_codec_arguments(options_for(c.width, c.height, c.out));
        const bool hd = c.colour == VideoColour::bt709;
        EXPECT_EQ(after(args, "-vf"), std::string("scale=out_color_matrix=") + (hd ? "bt709" : "bt601") +
                                          ":out_range=tv,format=yuv420p");
        const std::string tag = hd ? "bt709" : "smpte170m";
        EXPECT_EQ(after(args, "-colorspace"), tag);
        EXPECT_EQ(after(args, "-color_primaries"), tag);
        EXPECT_EQ(after(args, "-color_trc"), tag);
        EXPECT_EQ(after(args, "-color_range"), "tv");
    }
}

TEST(CaptureVideoArguments, KeyframeEveryHalfSecondAndOnlyThere) {
    const struct {
        int fps;
        const char* out;
        int interval;
    } cases[] = {
        {60, "a.mp4", 30}, {30, "a.mp4", 15}, {25, "a.mp4", 13}, {24, "a.mkv", 12}, {5, "a.mov", 3},
        {3, "a.mp4", 2},   {2, "a.mp4", 1},   {1, "a.mp4", 1},   {60, "a.webm", 30}, {1000, "a.webm", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps " + c.out);
        EXPECT_EQ(capture_keyframe_interval(c.fps), c.interval);
        const std::vector<std::string> args = video_codec_arguments(options_for(640, 480, c.out, c.fps));
        EXPECT_EQ(after(args, "-g"), std::to_string(c.interval));
        EXPECT_EQ(after(args, "-keyint_min"), std::to_string(c.interval));
        if (after(args, "-c:v") == "libx264") {
            EXPECT_EQ(after(args, "-sc_threshold"), "0");
            EXPECT_EQ(after(args, "-x264-params"), "open-gop=0");
        } else {
            EXPECT_EQ(after(args, "-c:v"), "libvpx-vp9");
        }
    }
}

TEST(CaptureVideoArguments, LosslessKeepsTheRgbFrames) {
    CaptureOptions o = options_for(1919, 1081, "master.mkv");
    o.lossless = true;
    const std::vector<std::string> args = video_codec_arguments(o);
    EXPECT_EQ(after(args, "-c:v"), "ffv1");
    EXPECT_EQ(after(args, "-pix_fmt"), "bgr0");
    EXPECT_EQ(after(args, "-vf"), "(none)") << "no conversion to YCbCr";
    EXPECT_EQ(after(args, "-g"), "1");
    EXPECT_EQ(after(args, "-c:a"), "flac");
    EXPECT_EQ(after(args, "-f"), "matroska");
}

// A web page's recording: H.264 High that every browser plays, its PSNR
// worked out, the sound smaller; the parts carry it exactly as ever.
TEST(CaptureVideoArguments, WebRecordingIsHighProfileWithItsPsnr) {
    const struct {
        const char* out;
        bool web;
        const char* profile;
        const char* flags;
        const char* sound;
    } cases[] = {
        {"show.mp4", true, "high", "+psnr", "128k"},
        {"show.mp4", false, "(none)", "(none)", "192k"},
        {"part0.mov", true, "high", "+psnr", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + (c.web ? " --web" : ""));
        CaptureOptions o = options_for(640, 480, c.out);
        o.web = c.web;
        const std::vector<std::string> args = video_codec_arguments(o);
        EXPECT_EQ(after(args, "-c:v"), "libx264");
        EXPECT_EQ(after(args, "-profile:v"), c.profile);
        EXPECT_EQ(after(args, "-flags"), c.flags);
        EXPECT_EQ(after(args, "-b:a"), c.sound);
        EXPECT_EQ(after(args, "-g"), "30");
        EXPECT_EQ(after(args, "-vf"), "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p");
    }
    EXPECT_EQ(after(video_sound_arguments("mp4", true), "-movflags"), "+faststart");
}

// x264 holds up to 128 frames (its most threads) before the first comes out,
// and ffmpeg reads only pictures meanwhile: the sound input's queue holds
// their sound at the lowest rate, 2 fps, so its pipe never fills to block the
// picture after them (it did at 10 fps on 13 processors, at 4K).
TEST(CaptureInputs, TheSoundQueueOutlastsTheEncodersDelay) {
    const std::vector<std::string> args = video_input_arguments(options_for(2880, 2160, "a.mp4", 2));
    const auto sound = std::find(args.begin(), args.end(), "s16le");
    ASSERT_NE(sound, args.end());
    const std::vector<std::string> sound_input(sound, args.end());
    EXPECT_EQ(after(sound_input, "-i"), "pipe:3");
    const double queued_seconds = std::atof(after(sound_input, "-thread_queue_size").c_str()) * 1024 / 44100;
    EXPECT_GE(queued_seconds, 128 / 2.0);
}

// A part starts on the range's keyframe grid, at the first keyframe in its
// scene after that scene's first frame; of two parts, the second in the scene
// nearest the middle; with more, one a scene, as many as are asked for.
TEST(CaptureParts, EarlyInTheirScenesOnTheKeyframeGrid) {
    const struct {
        int fps;
        double from, to;
        const char* out;
        bool lossless;
        int count;
        std::vector<int64_t> splits;
    } cases[] = {
        {10, 50.0, 53.0, "a.mp4", false, 2, {515}},   // the scene from frame 510: 511 and on, every 5 from 500
        {10, 50.1, 53.0, "a.mp4", false, 2, {511}},   // every 5 from 501
        {10, 50.0, 53.0, "a.mkv", true, 2, {511}},    // every frame a keyframe
        {60, 0.0, -1.0, "a.mp4", false, 2, {3090}},   // the whole show: 51.5 s
        {60, 0.0, -1.0, "a.mp4", false, 4, {1560, 3090, 4620}},  // 26, 51.5 and 77 s
        {60, 0.0, -1.0, "a.mp4", false, 3, {1560, 3090}},        // the longest part 38.5 s, not 51
        {10, 20.0, 60.0, "a.mp4", false, 4, {260, 515}},         // only two scenes start inside
        {10, 50.0, 53.0, "a.mp4", false, 1, {}},      // one process asked for
        {10, 50.0, 51.5, "a.mp4", false, 2, {}},      // the second part would be under a second
        {10, 50.0, 53.0, "a.webm", false, 2, {}},     // not joined
        {10, 50.0, 53.0, "frames", false, 2, {}},     // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps from " + std::to_string(c.from) + " " + c.out + " in " +
                     std::to_string(c.count));
        CaptureOptions o = options_for(640, 480, c.out, c.fps);
        o.from = c.from;
        o.to = c.to;
        o.lossless = c.lossless;
        EXPECT_EQ(parts_splits(o, capture_range(o), c.count), c.splits);
    }
}

}  // namespace
