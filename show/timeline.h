// The show's timeline: which scene a moment belongs to and the levels that the
// scenes compute from the moment alone. Pure single-precision functions, so
// the same float thresholds drive playback, capture and the tests.
#pragma once

enum class Scene { opening, first_object, second_object, closing };

// Where the first object scene, the second and the closing scene begin, in
// seconds: before the first the opening scene plays.
inline constexpr float scene_starts[] = {25.55f, 51.0f, 76.8f};
// The last moment that plays.
inline constexpr float show_end = 90.0f;

// The scene a moment belongs to: each begins at its start and runs up to the next.
Scene scene_select(float t);

// The show ends in the first frame whose time is past 90 s (90 itself plays).
bool show_over(float t);

// Opening scene: the loading picture's alpha (drawn only while t < 2) and
// the subtracted title picture's alpha (drawn only while t > 17.5).
bool opening_loading_drawn(float t);
float opening_loading_alpha(float t);
bool opening_title_drawn(float t);
float opening_title_alpha(float t);

// First object scene: the white flash at 25.55, 38.35 and 44.75 s, never below 0,
// and the subtracted picture, drawn from the second flash on.
float first_object_flash(float t);
bool first_object_subtract_drawn(float t);
// The added picture's alpha, swinging between 0 and 0.6.
float first_object_picture_alpha(float t);

// Second object scene, from its own time m = t - 51: the sphere's wobble,
// (1 - m)^2 fading to 0 one second in, and its bounce between -2.5 and 20.
float second_object_wobble(float m);
float second_object_bounce(float m);
// The sphere's height: 20 w sin(w t) + b - 30 (the sine takes the show time).
float second_object_sphere_y(float t, float wobble, float bounce);
// The blurred copies' alpha, between 0.5 and 1.5 (the GL clamps it to 1).
float second_object_glow_alpha(float t);
// Flash level: the wobble, or the fade from 63.9 s on; not clamped (the GL does).
float second_object_flash(float t, float wobble);
// The subtracted greetings, drawn from 63.9 s on.
bool second_object_greets_drawn(float t);

// Closing scene: the flash at 76.8 s and the fade to black, drawn from 83 s.
float closing_flash(float t);
bool closing_fade_drawn(float t);
float closing_fade(float t);
