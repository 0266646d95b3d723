// Shared between the SDL back end's own files; never included above platform/.
#pragma once

struct PlatMessage;

// The Escape watch and the quit event live with the message queue; the video
// connection installs them once SDL's event queue exists.
bool sdl_events_attach();
void sdl_events_detach();

// The largest GL surface a window is made with, each way: as large as GL
// drivers make a framebuffer.
constexpr int sdl_surface_limit = 16384;

// True when the video driver has no screen of its own (SDL's offscreen or
// dummy driver): no mode switch, no message box.
bool sdl_video_headless();

// A process of its own that puts the display's modes back as they are now
// if this process dies with them changed: started before a mode change,
// told it is no longer needed once the mode is restored.
void sdl_mode_guard_start();
void sdl_mode_guard_stop();

// For the message queue: the show's client size in place of the window's
// while the window fills a screen (false for any other window), and the
// render scale the frames move to, as a scale message, once they can.
bool sdl_window_frame_size(unsigned window_id, int* width, int* height);
bool sdl_window_scale_take(PlatMessage* out);
