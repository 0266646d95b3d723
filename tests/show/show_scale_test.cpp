// The show drawn at render scale 2: the capture program at 1280x960 draws
// every frame twice as finely each way. Held against the same stills at
// scale 1: the same pictures once reduced back to 640x480, with more detail
// than the scale-1 frame enlarged, and drawn rather than enlarged.
//
// The figures each check rests on are printed for every still, so that they
// can be measured anew when the show changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/show/stills.h"
#include "tests/show/stills_capture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/short_ranges.h"

namespace fs = std::filesystem;

namespace {

// PSNR of the scale-2 frame reduced by 2x2 averaging against the scale-1
// frame, as measured on llvmpipe (LLVM 15, Mesa 22.3): 38.9 dB at worst
// (76.75 s, glows and bars), 41 to 55 dB for the rest, 86 s (black)
// identical. A different picture scores far lower: the scale-1 still
// against the frame 0.25 s after it gives 5.2 to 29.4 dB (the most at 84 s,
// the closing picture fading slowly). The floor sits between the two,
// nearer the different pictures; the glow drawn from levels 1 to 3 at scale
// 2 (no shift) puts three stills under it (32.2 to 34.5 dB).
constexpr double same_show_psnr_floor = 36;

// A fixed floor cannot tell a picture of little detail from itself moved:
// against the scale-2 frame moved one of its pixels (half a pixel of scale
// 1) sideways, the 25.75 s still (feedback under a flash, almost white)
// scores 53.3 dB, the 30 s one 40.3 dB. So each still must also match
// better than its own frame moved one pixel either way does; measured
// margins 1.6 dB (25.75 s) to 12.9 dB (84 s). A frame drawn one pixel off
// fails this in 14 of the 15 stills with detail (not 30 s). Sideways and
// not up: the bars of 60 s run the frame's height, and moved up they are
// almost the same picture.

// Gradient energy (squared differences between neighbouring pixels, the
// three channels summed, per pixel) of the scale-2 frame over that of the
// scale-1 frame enlarged bilinearly: measured 1.20 (38.5 s and 45 s, where
// a picture drawn from its 640x480 texture covers the frame) to 2.64 (30 s);
// the scale-1 frame enlarged so gives 1 exactly. Bilinear, because it adds
// no detail and no edges of its own: enlarged by repeating pixels the
// scale-1 frame has steps at every second pixel, and beats the scale-2
// frame's energy in 14 of the 15 stills with detail (ratio 0.51 to 1.05).
// (A bicubic enlargement, at 1.08 to 1.31, is not told apart; the capture
// only makes one for sizes that are not whole multiples.)
constexpr double sharper_ratio_floor = 1.1;
// Below this energy per pixel a still has no detail to sharpen: only 86 s
// (black, 0); the least above it is 25.75 s at 2.3.
constexpr double detail_floor = 1;

// Share of the scale-2 frame's 2x2 blocks whose pixels are not all one
// colour: measured 0.13 (30 s) to 0.95 where there is detail. A frame drawn
// at scale 1 and enlarged by repeating pixels has none, and reduces to the
// scale-1 frame exactly, so the checks above alone would pass it.
constexpr double mixed_block_floor = 0.05;

// Standard deviation of the channel values: at least 11 (25.75 s) in every
// still but the black one.
constexpr double spread_floor = 4;

Picture blank_like(int width, int height) {
    return {width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
}

// Each 2x2 block's mean, rounded.
Picture reduced(const Picture& p) {
    Picture out = blank_like(p.width / 2, p.height / 2);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int sum = p.at(2 * x, 2 * y, c) + p.at(2 * x + 1, 2 * y, c) + p.at(2 * x, 2 * y + 1, c) +
                                p.at(2 * x + 1, 2 * y + 1, c);
                out.at(x, y, c) = uint8_t((sum + 2) / 4);
            }
    return out;
}

// Twice the size each way, pixel centres on pixel centres: each new pixel
// is 3/4 of the nearest old one and 1/4 of the next, each way; edges clamped.
Picture enlarged_bilinear(const Picture& p) {
    Picture out = blank_like(p.width * 2, p.height * 2);
    auto clamp = [](int v, int size) { return std::clamp(v, 0, size - 1); };
    for (int y = 0; y < out.height; ++y) {
        const int y0 = y / 2, y1 = clamp(y % 2 ? y0 + 1 : y0 - 1, p.height);
        for (int x = 0; x < out.width; ++x) {
            const int x0 = x / 2, x1 = clamp(x % 2 ? x0 + 1 : x0 - 1, p.width);
            for (int c = 0; c < 3; ++c) {
                const int sum =
                    9 * p.at(x0, y0, c) + 3 * p.at(x1, y0, c) + 3 * p.at(x0, y1, c) + p.at(x1, y1, c);
                out.at(x, y, c) = uint8_t((sum + 8) / 16);
            }
        }
    }
    return out;
}

// Moved `dx` pixels sideways (left when positive), edge columns repeated.
Picture shifted_sideways(const Picture& p, int dx) {
    Picture out = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = uint8_t(p.at(std::clamp(x + dx, 0, p.width - 1), y, c));
    return out;
}

double gradient_energy(const Picture& p) {
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = p.at(x, y, c);
                if (x + 1 < p.width)
                    sum += double(p.at(x + 1, y, c) - v) * (p.at(x + 1, y, c) - v);
                if (y + 1 < p.height)
                    sum += double(p.at(x, y + 1, c) - v) * (p.at(x, y + 1, c) - v);
            }
    return sum / (double(p.width) * p.height);
}

double spread(const Picture& p) {
    double sum = 0, squares = 0;
    for (uint8_t v : p.rgb) {
        sum += v;
        squares += double(v) * v;
    }
    const double n = double(p.rgb.size()), mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

double mixed_block_share(const Picture& p) {
    long mixed = 0, blocks = 0;
    for (int y = 0; y + 1 < p.height; y += 2)
        for (int x = 0; x + 1 < p.width; x += 2, ++blocks)
            for (int c = 0; c < 3; ++c) {
                const int v = p.at(x, y, c);
                if (p.at(x + 1, y, c) != v || p.at(x, y + 1, c) != v || p.at(x + 1, y + 1, c) != v) {
                    ++mixed;
                    break;
                }
            }
    return blocks ? double(mixed) / double(blocks) : 0;
}

// The capture program at the stills' rate into a fresh `folder`, with
// `size` (--size WxH) and `range` (--from/--to, or nothing); the seconds it
// took.
double capture_show(const fs::path& folder, const std::string& size, const std::string& range) {
    const auto start = std::chrono::steady_clock::now();
    std::string command;
    const int status = stills_capture(folder, "--size " + size + " " + range, &command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0) << command;
    return took.count();
}

TEST(ShowScale, TwiceFinerIsTheSameShowSharper) {
    if (!test_gl_open_context())
        GTEST_SKIP() << "no GL context";
    const fs::path work = TUSSE_WORK_DIR;
    const fs::path coarse = work / "scale_1", fine = work / "scale_2";
    // Short: the second object scene's stills, where the glows and bars are
    // drawn at the scale, each with the frame after it.
    const double from = short_ranges ? 60.0 : 0.0, to = 64.75;
    const std::string range = short_ranges ? "--from 60 --to 64.75" : "";
    const double coarse_seconds = capture_show(coarse, "640x480", range);
    const double fine_seconds = capture_show(fine, "1280x960", range);
    ASSERT_FALSE(HasFailure()) << "no frames to compare";
    std::printf("capture at %d frames a second (%s): scale 1 %.1f s, scale 2 %.1f s\n", stills_fps,
                short_ranges ? range.c_str() : "the whole show", coarse_seconds, fine_seconds);
    const long frames = short_ranges ? std::lround((to - from) * stills_fps) : 90 * stills_fps + 2;
    for (const fs::path& folder : {coarse, fine}) {
        EXPECT_TRUE(fs::exists(frame_path(folder, frames - 1))) << folder;
        EXPECT_FALSE(fs::exists(frame_path(folder, frames))) << folder;
    }

    std::printf(
        "psnr: scale 2 reduced against scale 1; moved: the same with scale 2 moved a pixel sideways (the closer\n"
        "way); next: scale 1 against its frame 0.25 s later; energy: gradient energy at scale 2, enlarged: of\n"
        "scale 1 enlarged bilinearly, detail: of scale 1; mixed: share of 2x2 blocks at scale 2 not of one\n"
        "colour; spread: standard deviation of the channels at scale 2, at 1\n");
    std::printf("%6s %7s %7s %7s | %8s %8s %6s %7s | %6s | %6s %6s\n", "s", "psnr", "moved", "next", "energy",
                "enlarged", "ratio", "detail", "mixed", "spread", "at 1");
    size_t compared = 0;
    for (const Still& still : stills) {
        const long k = std::lround((still.seconds - from) * stills_fps);
        if (k < 0 || k + 1 >= frames)
            continue;
        ++compared;
        SCOPED_TRACE(::testing::Message() << still.seconds << " s: " << still.what);
        const Picture one = png_read(frame_path(coarse, k)), two = png_read(frame_path(fine, k));
        ASSERT_EQ(one.width, 640);
        ASSERT_EQ(one.height, 480);
        ASSERT_EQ(two.width, 1280);
        ASSERT_EQ(two.height, 960);
        const Picture next = png_read(frame_path(coarse, k + 1));
        ASSERT_EQ(next.rgb.size(), one.rgb.size());

        const double same = psnr(reduced(two), one);
        const double moved = std::max(psnr(reduced(shifted_sideways(two, 1)), one),
                                      psnr(reduced(shifted_sideways(two, -1)), one));
        const double energy = gradient_energy(two), enlarged = gradient_energy(enlarged_bilinear(one));
        const double ratio = enlarged > 0 ? energy / enlarged : 0;
        const double detail = gradient_energy(one);
        const double mixed = mixed_block_share(two), spread_one = spread(one), spread_two = spread(two);
        std::printf("%6.2f %7.2f %7.2f %7.2f | %8.1f %8.1f %6.2f %7.1f | %6.3f | %6.1f %6.1f\n", still.seconds,
                    same, moved, psnr(next, one), energy, enlarged, ratio, detail, mixed, spread_two, spread_one);

        EXPECT_GE(same, same_show_psnr_floor) << "the frame at scale 2, reduced, is not the scale-1 frame";
        if (std::isfinite(moved)) {
            EXPECT_GT(same, moved) << "the scale-1 frame matches the scale-2 frame moved one pixel as well";
        }
        if (detail >= detail_floor) {
            EXPECT_GT(ratio, sharper_ratio_floor) << "no sharper than the scale-1 frame enlarged";
            EXPECT_GT(mixed, mixed_block_floor) << "the scale-1 frame enlarged, not drawn at scale 2";
        }
        if (spread_one >= spread_floor) {
            EXPECT_GE(spread_two, spread_floor) << "blank at scale 2";
        }
    }
    EXPECT_EQ(compared, short_ranges ? 2u : std::size(stills)) << "stills compared";
}

}  // namespace
