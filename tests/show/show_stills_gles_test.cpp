// The show on the layer (this build, TUSSE_GL=gles) against the show on the
// driver's GL (the release build's capture program), both captured from the
// same working folder: every still at 35 dB or more, and every frame's PSNR
// by scene, lowest and median, for the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "show/timeline.h"
#include "tests/show/stills.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

// Below 35 dB a difference can be seen when the two are flipped between.
constexpr double still_threshold = 35.0;

bool capture(const char* program, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string command = "cd '" TUSSE_STAGE_DIR "' && '" + std::string(program) + "' --fps " +
                                std::to_string(stills_fps) + " --out '" + folder.string() + "' 2>'" +
                                (folder / "stderr.txt").string() + "'";
    return command_status(command) == 0;
}

TEST(ShowOnLayer, StillsMatchTheDriversAndEveryFrameIsMeasured) {
    if (!fs::exists(TUSSE_DESKTOP_CAPTURE))
        GTEST_SKIP() << TUSSE_DESKTOP_CAPTURE << " is missing: build the release preset first";
    const fs::path work = TUSSE_WORK_DIR;
    ASSERT_TRUE(capture(TUSSE_DESKTOP_CAPTURE, work / "desktop"));
    ASSERT_TRUE(capture(TUSSE_CAPTURE_PROGRAM, work / "layer"));

    for (const Still& still : stills) {
        const long k = std::lround(still.seconds * stills_fps);
        const std::vector<uint8_t> desktop = png_read(frame_path(work / "desktop", k)).rgb;
        const std::vector<uint8_t> layer = png_read(frame_path(work / "layer", k)).rgb;
        ASSERT_EQ(desktop.size(), 640u * 480u * 3u) << still.seconds << " s";
        ASSERT_EQ(layer.size(), desktop.size()) << still.seconds << " s";
        const double value = psnr(desktop, layer);
        std::printf("still %6.2f s  %7.2f dB  %s\n", still.seconds, value, still.what);
        EXPECT_GE(value, still_threshold) << still.seconds << " s: " << still.what;
    }

    std::vector<std::vector<std::pair<double, double>>> scenes(4);  // (dB, seconds)
    for (long k = 0;; ++k) {
        const std::vector<uint8_t> desktop = png_read(frame_path(work / "desktop", k)).rgb;
        const std::vector<uint8_t> layer = png_read(frame_path(work / "layer", k)).rgb;
        if (desktop.empty() || layer.size() != desktop.size())
            break;
        const double t = double(k) / stills_fps;
        scenes[static_cast<int>(scene_select(static_cast<float>(t)))].push_back({psnr(desktop, layer), t});
    }
    const char* names[4] = {"opening", "first object", "second object", "closing"};
    for (int s = 0; s < 4; ++s) {
        auto& frames = scenes[s];
        ASSERT_FALSE(frames.empty()) << names[s];
        std::sort(frames.begin(), frames.end());
        std::printf("%-14s %3zu frames: lowest %7.2f dB at %6.2f s, median %7.2f dB\n", names[s], frames.size(),
                    frames.front().first, frames.front().second, frames[frames.size() / 2].first);
    }
}

}  // namespace
