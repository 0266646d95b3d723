// The show's soundtrack stream opens the built soundtrack, from the archive
// alone and from the loose files alone, and plays it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/music.h"
#include "tests/content/content_stage.h"

namespace {

class ContentMusicTest : public ::testing::TestWithParam<ContentSource> {
protected:
    void SetUp() override { content_stage_fill(stage_, GetParam()); }

    AssetStage stage_;
};

}  // namespace

TEST_P(ContentMusicTest, SoundtrackOpensAndPlays) {
    ASSERT_EQ(music_open("doviror.ogg", 0.0f), 1);
    // The first two seconds: the opening pads sound from the start.
    std::vector<uint8_t> sound(2 * 44100 * 4);
    int produced = pcm_fill(sound.data(), static_cast<int>(sound.size()));
    music_stop();
    EXPECT_GE(produced, static_cast<int>(sound.size()) - 4096);
    const auto* samples = reinterpret_cast<const int16_t*>(sound.data());
    int loudest = 0;
    for (int i = 0; i < produced / 2; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    EXPECT_GT(loudest, 1000);
}

INSTANTIATE_TEST_SUITE_P(From, ContentMusicTest, ::testing::Values(ContentSource::archive, ContentSource::loose),
                         [](const auto& info) { return std::string(content_source_name(info.param)); });
