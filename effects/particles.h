// A fixed cloud of points drawn as camera-facing subtracted sprites.
#pragma once

// points: count x (x, y, z) floats.
void particles_init(float* points, int count, float extent);
void particles_draw(const float* points, int count, int texture, float size);
