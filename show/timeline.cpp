#include "show/timeline.h"

#include <cmath>

// Every constant is a float literal: the thresholds compare as the float
// nearest to the decimal, exactly as the soundtrack clock delivers time.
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
    return t > 90.0f;
}

float opening_loading_alpha(float t)
{
    return 1.0f - 0.5f * t;
}

float opening_title_alpha(float t)
{
    return t - 17.5f;
}

float first_object_flash(float t)
{
    float f = 1.0f - (t - 25.55f);
    // The second flash starts past 38.35 but counts its fade from 38.4, so it
    // opens at 1.05; the GL clamps that to full white.
    if (t > 38.35f) {
        f = 1.0f - (t - 38.4f);
        if (t > 44.75f)
            f = 1.0f - (t - 44.75f);
    }
    return f < 0.0f ? 0.0f : f;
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
    return t > 63.9f ? 1.0f - (t - 63.9f) : wobble;
}

float closing_flash(float t)
{
    return 1.0f - (t - 76.8f);
}

float closing_fade(float t)
{
    return 0.5f * (t - 83.0f);
}
