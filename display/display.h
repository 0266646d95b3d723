// The show window, its display mode and its GL context.
#pragma once
#include <cstdint>

struct PlatWindow;
struct PlatMessage;

extern PlatWindow* display_window;
extern int32_t window_width;
extern int32_t window_height;
// The render scale: the show's frame is drawn `render_scale` times finer each
// way than the display mode's pixels. The back end may change it between
// frames (a page that follows its screen, a desktop screen without the
// show's mode that the show fills); otherwise 1 on the desktop.
extern int32_t render_scale;

// `scale` is the render scale asked for: the window, in GL pixels, is
// width*scale x height*scale, and the screen's mode width x height.
bool display_open(const char* title, int width, int height, int colour_bits, int depth_bits, int scale);
void display_swap();
void display_close();

// The window procedure: the frame loop's pump hands it every message it takes.
long show_window_proc(const PlatMessage& message);
