// The show window, its display mode and its GL context.
#pragma once
#include <cstdint>

struct PlatWindow;
struct PlatMessage;

extern PlatWindow* display_window;
extern int32_t window_width;
extern int32_t window_height;

bool display_open(const char* title, int width, int height, int colour_bits, int depth_bits);
void display_swap();
void display_close();

// The window procedure: the frame loop's pump hands it every message it takes.
long show_window_proc(const PlatMessage& message);
