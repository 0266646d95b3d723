#include "assets/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/assets/asset_stage.h"

namespace {

const Rgb top_and_bottom[2] = {{250, 10, 10}, {10, 10, 250}};

}  // namespace

TEST(PictureDecode, GivesUprightPixelsOfTheAsset) {
    AssetStage stage;
    stage.put("pics/p.jpg", banded_jpeg(300, 200, top_and_bottom));
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    ASSERT_EQ(picture_decode("pics/p.jpg", &pixels, &width, &height), 1);
    ASSERT_EQ(width, 300);
    ASSERT_EQ(height, 200);
    // First and last pixel of the 240000-byte block: red on top, blue below.
    EXPECT_GT(pixels[2], 200);
    EXPECT_LT(pixels[0], 50);
    EXPECT_GT(pixels[240000 - 4], 200);
    EXPECT_LT(pixels[240000 - 2], 50);
    std::free(pixels);

    pixels = nullptr;
    ASSERT_EQ(picture_decode("pics/p.jpg", &pixels, nullptr, nullptr), 1);
    EXPECT_NE(pixels, nullptr);
    std::free(pixels);
}

TEST(PictureDecode, FailureHoldsNothing) {
    AssetStage stage;
    std::vector<uint8_t> cut = banded_jpeg(64, 64, top_and_bottom);
    cut.resize(cut.size() / 2);
    stage.put("cut.jpg", cut);
    stage.put("text.jpg", "no picture here");

    // A missing asset leaves the outputs as they were.
    auto* sentinel = reinterpret_cast<uint8_t*>(&stage);
    uint8_t* pixels = sentinel;
    int32_t width = 5, height = 6;
    EXPECT_EQ(picture_decode("missing.jpg", &pixels, &width, &height), 0);
    EXPECT_EQ(pixels, sentinel);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 6);

    for (const char* name : {"cut.jpg", "text.jpg"}) {
        pixels = sentinel;
        width = 5, height = 6;
        EXPECT_EQ(picture_decode(name, &pixels, &width, &height), 0) << name;
        EXPECT_EQ(pixels, nullptr) << name;
        EXPECT_EQ(width, 0) << name;
        EXPECT_EQ(height, 0) << name;
    }
}
