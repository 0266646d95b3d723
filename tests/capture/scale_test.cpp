#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tools/capture/scale.h"

namespace {

struct Pixels {
    int width, height;
    std::vector<uint8_t> bytes;  // 4 a pixel, top row first
    uint8_t* at(int x, int y) { return bytes.data() + (size_t(y) * width + x) * 4; }
};

Pixels make(int width, int height, uint8_t (*shade)(int x, int y, int c)) {
    Pixels p{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                p.at(x, y)[c] = shade(x, y, c);
    return p;
}

uint8_t noise(int x, int y, int c) {
    return uint8_t((x * 73 + y * 151 + c * 37) * 2654435761u >> 24);
}

Pixels scaled(const Pixels& source, int width, int height) {
    CaptureScale scale = scale_make(source.width, source.height, width, height);
    Pixels out{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0xAB)};
    scale_frame(scale, source.bytes.data(), ptrdiff_t(source.width) * 4, out.bytes.data());
    return out;
}

bool outside_is_black(Pixels& out, ScaleRect fit) {
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
            for (int c = 0; c < 4 && !inside; ++c)
                if (out.at(x, y)[c] != 0)
                    return false;
        }
    return true;
}

TEST(CaptureScale, FitsTheFourByThreePictureCentred) {
    const struct {
        int width, height;
        ScaleRect fit;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},
        {1920, 1080, {240, 0, 1440, 1080}},   // pillarbox
        {3840, 2160, {480, 0, 2880, 2160}},
        {2880, 2160, {0, 0, 2880, 2160}},
        {1280, 1024, {0, 32, 1280, 960}},     // taller than 4:3: bars above and below
        {1366, 768, {171, 0, 1024, 768}},
        {641, 480, {0, 0, 640, 480}},         // the odd column stays black on the right
    };
    for (const auto& c : cases) {
        const ScaleRect fit = scale_fit(640, 480, c.width, c.height);
        EXPECT_EQ(fit.x, c.fit.x) << c.width << "x" << c.height;
        EXPECT_EQ(fit.y, c.fit.y) << c.width << "x" << c.height;
        EXPECT_EQ(fit.width, c.fit.width) << c.width << "x" << c.height;
        EXPECT_EQ(fit.height, c.fit.height) << c.width << "x" << c.height;
    }
}

TEST(CaptureScale, SameSizeIsTheFrameUnchangedAndBottomUpIsTurned) {
    const Pixels source = make(8, 6, noise);
    Pixels same = scaled(source, 8, 6);
    EXPECT_TRUE(same.bytes == source.bytes);

    // The picture as GL reads it: bottom row first.
    CaptureScale scale = scale_make(8, 6, 8, 6);
    std::vector<uint8_t> upright(source.bytes.size());
    const uint8_t* bottom = source.bytes.data() + 5 * 8 * 4;
    scale_frame(scale, bottom, -8 * 4, upright.data());
    for (int y = 0; y < 6; ++y)
        EXPECT_TRUE(std::equal(upright.begin() + y * 32, upright.begin() + y * 32 + 32,
                               source.bytes.begin() + (5 - y) * 32))
            << "row " << y;
}

TEST(CaptureScale, WholeMultiplesRepeatEachPixel) {
    Pixels source = make(8, 6, noise);
    for (int k : {2, 3}) {
        SCOPED_TRACE(k);
        Pixels out = scaled(source, 8 * k + 6, 6 * k);  // pillarboxed by 3 pixels a side
        const ScaleRect fit = scale_fit(8, 6, out.width, out.height);
        ASSERT_EQ(fit.width, 8 * k);
        EXPECT_TRUE(outside_is_black(out, fit));
        for (int y = 0; y < fit.height; ++y)
            for (int x = 0; x < fit.width; ++x)
                ASSERT_TRUE(std::equal(out.at(fit.x + x, y), out.at(fit.x + x, y) + 4, source.at(x / k, y / k)))
                    << x << "," << y;
    }
}

TEST(CaptureScale, FilterKeepsFlatColourAndFillsOnlyThePicture) {
    Pixels flat = make(16, 12, [](int, int, int c) { return uint8_t(c == 0 ? 200 : c == 1 ? 17 : c == 2 ? 255 : 9); });
    for (auto [w, h] : {std::pair{36, 27}, {100, 50}, {10, 7}, {23, 40}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Pixels out = scaled(flat, w, h);
        const ScaleRect fit = scale_fit(16, 12, w, h);
        EXPECT_TRUE(outside_is_black(out, fit));
        for (int y = fit.y; y < fit.y + fit.height; ++y)
            for (int x = fit.x; x < fit.x + fit.width; ++x) {
                const uint8_t* p = out.at(x, y);
                ASSERT_TRUE(p[0] == 200 && p[1] == 17 && p[2] == 255) << x << "," << y;
            }
    }
}

TEST(CaptureScale, UpscaledEdgesStayInPlaceAndSmooth) {
    // Left half black, right half white, scaled by 2.25.
    Pixels edge = make(16, 12, [](int x, int, int) { return uint8_t(x < 8 ? 0 : 255); });
    Pixels out = scaled(edge, 36, 27);
    for (int y = 0; y < 27; ++y) {
        EXPECT_EQ(out.at(0, y)[0], 0);
        EXPECT_EQ(out.at(35, y)[0], 255);
        EXPECT_LT(out.at(16, y)[0], 128);  // the edge lies at 18
        EXPECT_GT(out.at(19, y)[0], 128);
        for (int x = 1; x < 36; ++x)
            EXPECT_LE(out.at(x - 1, y)[0], out.at(x, y)[0] + 12) << "ringing at " << x;
    }
}

TEST(CaptureScale, ShrinkingAveragesInsteadOfPickingPixels) {
    // Stripes one bright column in three: picking every third pixel would give
    // all black or all white; every source pixel must count.
    Pixels stripes = make(48, 36, [](int x, int, int) { return uint8_t(x % 3 == 0 ? 255 : 0); });
    Pixels out = scaled(stripes, 16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 1; x < 15; ++x)
            EXPECT_NEAR(out.at(x, y)[0], 85, 12) << x << "," << y;
}

}  // namespace
