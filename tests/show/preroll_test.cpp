// A seek's preroll: which frames the picture at a moment depends on.
#include <gtest/gtest.h>

#include <vector>

#include "music/ring_clock.h"
#include "show/show.h"
#include "show/timeline.h"

namespace {

// The capture's frame j at 60 a second.
float at(uint64_t j)
{
    return clock_seconds(j * 735, 0.0f);
}

std::vector<float> preroll(uint64_t frame)
{
    float times[show_preroll_most];
    const int count = show_preroll_times(frame, times);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, show_preroll_most);
    return std::vector<float>(times, times + count);
}

// The last frame of each earlier scene (1532 is 25.5333 s, 3059 is
// 50.9833 s, 4608 is 76.8 s, a float just short of 76.8f), then the two frames before the moment in
// its own scene; none of another scene, none at or after the moment.
TEST(Preroll, LastFramesOfEarlierScenesThenTheFramesBeforeInItsOwn)
{
    const struct {
        uint64_t frame;  // sound frames
        std::vector<float> times;
    } cases[] = {
        {0, {}},
        {735, {at(0)}},
        {600 * 735, {at(598), at(599)}},
        {600 * 735 + 100, {at(599), at(600)}},  // between two frames: the two before it
        {1533 * 735, {at(1532)}},                // the first object scene's first frame
        {1534 * 735, {at(1532), at(1533)}},
        {2400 * 735, {at(1532), at(2398), at(2399)}},
        {3060 * 735, {at(1532), at(3059)}},
        {4000 * 735, {at(1532), at(3059), at(3998), at(3999)}},
        {5000 * 735, {at(1532), at(3059), at(4608), at(4998), at(4999)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preroll(c.frame), c.times) << c.frame;
        const float t = clock_seconds(c.frame, 0.0f);
        for (const float held : preroll(c.frame))
            EXPECT_LT(held, t) << c.frame;
    }
    EXPECT_EQ(scene_select(at(1532)), Scene::opening);
    EXPECT_EQ(scene_select(at(1533)), Scene::first_object);
    EXPECT_EQ(scene_select(at(3059)), Scene::first_object);
    EXPECT_EQ(scene_select(at(3060)), Scene::second_object);
    EXPECT_EQ(scene_select(at(4608)), Scene::second_object);
    EXPECT_EQ(scene_select(at(4609)), Scene::closing);
}

}  // namespace
