// Zoom-and-spin feedback blur through a small square render target.
#pragma once

void feedback_zoom_init(int width, int height);
// The feedback target's texture, or -1 before feedback_zoom_init.
int feedback_zoom(float spin, float zoom, float alpha, int additive, int source);
