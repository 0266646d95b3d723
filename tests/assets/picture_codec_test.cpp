#include "platform/picture_codec.h"
#include "tests/assets/asset_stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const Rgb bands[3] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 230}};

struct Decoded {
    bool ok;
    std::unique_ptr<uint8_t, decltype(&free)> pixels{nullptr, &free};
    int32_t width = -1, height = -1;
};

Decoded decode(const std::vector<uint8_t>& bytes) {
    Decoded d;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(&d);  // must be overwritten
    d.ok = picture_codec_decode(bytes.data(), bytes.size(), &pixels, &d.width, &d.height);
    d.pixels.reset(pixels);
    return d;
}

// Offset of the baseline frame header's height field.
size_t frame_size_offset(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return i + 5;
    ADD_FAILURE() << "no frame header";
    return 0;
}

}  // namespace

// Red, green and blue from the top: a picture that comes back flipped or with
// red and blue swapped fails every band.
TEST(PictureCodec, DecodesUprightInBlueGreenRedOrder) {
    const int32_t w = 48, h = 36;
    Decoded d = decode(banded_jpeg(w, h, bands));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (int band = 0; band < 3; ++band) {
        int32_t y = band * h / 3 + h / 6;
        const uint8_t* p = d.pixels.get() + (static_cast<size_t>(y) * w + w / 2) * 4;
        EXPECT_NEAR(p[0], bands[band].b, 6) << "band " << band;
        EXPECT_NEAR(p[1], bands[band].g, 6) << "band " << band;
        EXPECT_NEAR(p[2], bands[band].r, 6) << "band " << band;
        EXPECT_EQ(p[3], 255) << "band " << band;
    }
}

TEST(PictureCodec, KeepsTheJpegsOwnPixelSize) {
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {300, 200}, {17, 9}, {640, 480}, {2, 8192}};
    for (auto [w, h] : sizes) {
        Decoded d = decode(banded_jpeg(w, h, bands));
        ASSERT_TRUE(d.ok) << w << "x" << h;
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
    }
}

TEST(PictureCodec, BadDataFailsAndHoldsNothing) {
    const std::vector<uint8_t> good = banded_jpeg(64, 64, bands);
    auto with_size = [&](int side) {
        std::vector<uint8_t> bytes = good;
        size_t at = frame_size_offset(bytes);
        bytes[at] = bytes[at + 2] = static_cast<uint8_t>(side >> 8);
        bytes[at + 1] = bytes[at + 3] = static_cast<uint8_t>(side);
        return bytes;
    };
    std::vector<uint8_t> flipped = good;
    for (size_t i = good.size() / 2; i < good.size() - 2; i += 7) flipped[i] ^= 0x5A;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a picture", {'K', 'R', 'O', '0', 1, 2, 3, 4}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"scrambled scan data", flipped},
        {"wider than the bound", with_size(picture_max_side + 1)},
        {"claims the bound, holds 64x64", with_size(picture_max_side)},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_EQ(d.pixels.get(), nullptr) << c.what;
        EXPECT_EQ(d.width, 0) << c.what;
        EXPECT_EQ(d.height, 0) << c.what;
    }
}

TEST(PictureCodec, EncoderRefusesWhatItCannotWrite) {
    const std::vector<uint8_t> pixels(16 * 4, 128);
    const struct {
        const uint8_t* pixels;
        int32_t w, h;
        int quality;
    } cases[] = {
        {nullptr, 4, 4, 90}, {pixels.data(), 0, 4, 90},   {pixels.data(), 4, -1, 90},
        {pixels.data(), 4, 4, 0}, {pixels.data(), 4, 4, 101}, {pixels.data(), picture_max_side + 1, 1, 90},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out{1, 2, 3};
        EXPECT_FALSE(picture_codec_encode(c.pixels, c.w, c.h, c.quality, &out)) << c.w << "x" << c.h << " q" << c.quality;
        EXPECT_TRUE(out.empty());
    }
}
