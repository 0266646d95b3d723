// Shared between the platform layer's own files; never included above platform/.
#pragma once

struct PlatMessage;

// The Escape watch and the quit event live with the message queue; the video
// connection installs them once SDL's event queue exists.
bool plat_events_attach();
void plat_events_detach();

// The largest GL surface a window is made with, each way: as large as GL
// drivers make a framebuffer.
constexpr int plat_surface_limit = 16384;

// True when the video driver has no screen of its own (SDL's offscreen or
// dummy driver): no mode switch, no message box.
bool plat_video_headless();

// The kind of context the GL back end draws with, asked of SDL before each
// window is made: the driver's own GL, or OpenGL ES 3.0 for the layer.
void plat_gl_context_wish();
// Told after every change of the current context, and after a context is
// deleted (its handle may come back for another one).
void plat_gl_current_changed(bool context_deleted);
// Whether the current context draws into a back buffer.
bool plat_gl_double_buffered();
// Before a frame is shown (`frame_end`) or the current context changes: GL
// work the back end held back goes to the driver.
void plat_gl_held_send(bool frame_end);
// A process of its own that puts the display's modes back as they are now
// if this process dies with them changed: started before a mode change,
// told it is no longer needed once the mode is restored.
void plat_mode_guard_start();
void plat_mode_guard_stop();

// A screen without the show's mode is filled at its own: the show's frame is
// drawn in a framebuffer of its own (colour, depth and stencil) and shown on
// the window's, enlarged by whole pixels.
struct PlatFrame {
    unsigned framebuffer, colour, depth_stencil;
    int width, height;
};
// Made in the current context and bound in place of the window's own
// framebuffer; false, with nothing made and the bindings as they were, when
// the GL cannot make it. GL's viewport and scissor box are set to the frame,
// as for a new window of its size, when `first`.
bool plat_gl_frame_make(PlatFrame* frame, int width, int height, bool first);
// Deleted in the current context.
void plat_gl_frame_delete(PlatFrame* frame);
void plat_gl_frame_bind(const PlatFrame& frame);
// Onto the window's framebuffer of width x height: each pixel repeated
// `whole` times each way, centred, black around. The frame stays bound, and
// the GL state the show sees is as it was.
void plat_gl_frame_present(const PlatFrame& frame, int width, int height, int whole);

// For the message queue: the show's client size in place of the window's
// while the window fills a screen (false for any other window), and the
// render scale the frames move to, as a scale message, once they can.
bool plat_window_frame_size(unsigned window_id, int* width, int* height);
bool plat_window_scale_take(PlatMessage* out);
