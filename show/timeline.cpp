#include "show/timeline.h"

#include <cmath>

// Every constant is a float literal: the thresholds compare as the float
// nearest to the decimal, exactly as the soundtrack clock delivers time.
namespace {

// The cues within the scenes, in seconds of show.
constexpr float loading_end = 2.0f;
constexpr float title_start = 17.5f;
constexpr float second_flash_start = 38.35f;  // also where the subtracted picture comes in
constexpr float second_flash_fade_from = 38.4f;
constexpr float third_flash_start = 44.75f;
constexpr float greets_start = 63.9f;
constexpr float fade_start = 83.0f;

}  // namespace

Scene scene_select(float t)
{
    if (t < scene_starts[0])
        return Scene::opening;
    if (t < scene_starts[1])
        return Scene::first_object;
    if (t < scene_starts[2])
        return Scene::second_object;
    return Scene::closing;
}

bool show_over(float t)
{
    return t > show_end;
}

bool opening_loading_drawn(float t)
{
    return t < loading_end;
}

float opening_loading_alpha(float t)
{
    return 1.0f - 0.5f * t;
}

bool opening_title_drawn(float t)
{
    return t > title_start;
}

float opening_title_alpha(float t)
{
    return t - title_start;
}

float first_object_flash(float t)
{
    float f = 1.0f - (t - scene_starts[0]);
    // The second flash starts past 38.35 but counts its fade from 38.4, so it
    // opens at 1.05; the GL clamps that to full white.
    if (t > second_flash_start) {
        f = 1.0f - (t - second_flash_fade_from);
        if (t > third_flash_start)
            f = 1.0f - (t - third_flash_start);
    }
    return f < 0.0f ? 0.0f : f;
}

bool first_object_subtract_drawn(float t)
{
    return t > second_flash_start;
}

float first_object_picture_alpha(float t)
{
    return 0.3f * (std::sin(0.5f * t) + 1.0f);
}

float second_object_wobble(float m)
{
    float rest = 1.0f - m;
    return rest < 0.0f ? 0.0f : rest * rest;
}

float second_object_bounce(float m)
{
    // 1.57075 is the number as written, a little short of pi/2; 15.666667 is 47/3.
    float o = std::sin(15.666667f * m - 1.57075f);
    return o * (o + 1.0f) * 0.5f * 20.0f;
}

float second_object_sphere_y(float t, float wobble, float bounce)
{
    return 20.0f * wobble * std::sin(wobble * t) + bounce - 30.0f;
}

float second_object_glow_alpha(float t)
{
    return 0.5f * (std::sin(0.5f * t) + 1.0f) + 0.5f;
}

float second_object_flash(float t, float wobble)
{
    return second_object_greets_drawn(t) ? 1.0f - (t - greets_start) : wobble;
}

bool second_object_greets_drawn(float t)
{
    return t > greets_start;
}

float closing_flash(float t)
{
    return 1.0f - (t - scene_starts[2]);
}

bool closing_fade_drawn(float t)
{
    return t > fade_start;
}

float closing_fade(float t)
{
    return 0.5f * (t - fade_start);
}
