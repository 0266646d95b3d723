#include <gtest/gtest.h>

#include <cmath>

#include "show/timeline.h"

namespace {

float below(float t)
{
    return std::nextafter(t, -1e9f);
}
float above(float t)
{
    return std::nextafter(t, 1e9f);
}

TEST(Timeline, SceneChangesAtTheFloatThresholds)
{
    const struct {
        float t;
        Scene scene;
    } cases[] = {
        {0.0f, Scene::opening},
        {below(25.55f), Scene::opening},
        {25.55f, Scene::first_object},
        {below(51.0f), Scene::first_object},
        {51.0f, Scene::second_object},
        {below(76.8f), Scene::second_object},
        {76.8f, Scene::closing},
        {90.0f, Scene::closing},
        {600.0f, Scene::closing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_select(c.t), c.scene) << "t = " << c.t;
}

TEST(Timeline, NinetySecondsStillPlaysAndTheNextFloatEnds)
{
    EXPECT_FALSE(show_over(90.0f));
    EXPECT_TRUE(show_over(above(90.0f)));
    EXPECT_FALSE(show_over(0.0f));
}

TEST(Timeline, FirstObjectSceneFlashes)
{
    const struct {
        float t;
        float level;
    } cases[] = {
        {25.55f, 1.0f},        // the scene opens on full white
        {26.05f, 0.5f},
        {26.55f, 0.0f},
        {30.0f, 0.0f},
        {38.35f, 0.0f},        // the threshold itself: no flash yet
        {above(38.35f), 1.05f},  // the fade counts from 38.4, so it opens above 1
        {38.9f, 0.5f},
        {39.4f, 0.0f},
        {44.75f, 0.0f},
        {above(44.75f), 1.0f},
        {45.25f, 0.5f},
        {45.75f, 0.0f},
        {50.9f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(first_object_flash(c.t), c.level, 1e-5f) << "t = " << c.t;
}

TEST(Timeline, WobbleAndBounceAtTheStartOfTheSecondObjectScene)
{
    float m = 51.0f - 51.0f;
    float wobble = second_object_wobble(m);
    float bounce = second_object_bounce(m);
    EXPECT_EQ(wobble, 1.0f);
    EXPECT_EQ(bounce, 0.0f);
    EXPECT_FLOAT_EQ(second_object_sphere_y(51.0f, wobble, bounce), 20.0f * std::sin(51.0f) - 30.0f);
    EXPECT_NEAR(second_object_wobble(0.5f), 0.25f, 1e-6f);
    // The scene's first flash is the wobble itself.
    EXPECT_EQ(second_object_flash(51.0f, wobble), 1.0f);
}

TEST(Timeline, FromFiftyTwoTheSphereOnlyBounces)
{
    const float period = 2.0f * 3.14159265f / 15.666667f;
    float lowest = 1e9f, highest = -1e9f;
    for (float t = 52.0f; t < 54.0f; t += 0.001f) {
        float m = t - 51.0f;
        float wobble = second_object_wobble(m);
        float bounce = second_object_bounce(m);
        ASSERT_EQ(wobble, 0.0f) << "t = " << t;
        float y = second_object_sphere_y(t, wobble, bounce);
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
        ASSERT_NEAR(second_object_bounce(m + period), bounce, 1e-3f) << "t = " << t;
    }
    EXPECT_NEAR(lowest, -32.5f, 1e-3f);
    EXPECT_NEAR(highest, -10.0f, 1e-3f);
    EXPECT_NEAR(period, 0.401f, 1e-3f);
}

TEST(Timeline, FadesOfTheOpeningAndClosingScenes)
{
    const struct {
        const char* what;
        float value;
        float expected;
    } cases[] = {
        {"loading picture at 0", opening_loading_alpha(0.0f), 1.0f},
        {"loading picture at 2", opening_loading_alpha(2.0f), 0.0f},
        {"title at 17.5", opening_title_alpha(17.5f), 0.0f},
        {"title at 18.5", opening_title_alpha(18.5f), 1.0f},
        {"closing flash at 76.8", closing_flash(76.8f), 1.0f},
        {"closing flash at 77.8", closing_flash(77.8f), 0.0f},
        {"fade at 83", closing_fade(83.0f), 0.0f},
        {"fade at 85", closing_fade(85.0f), 1.0f},
        {"greets flash at 63.9", second_object_flash(63.9f + 1e-3f, 0.0f), 1.0f},
        {"greets flash at 64.9", second_object_flash(64.9f, 0.0f), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.value, c.expected, 2e-3f) << c.what;
    // Below the clamp the GL would apply, the second scene's flash goes negative.
    EXPECT_LT(second_object_flash(70.0f, 0.0f), 0.0f);
}

}  // namespace
