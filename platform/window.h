// Window system stand-in: one window with a GL context, its message queue,
// the Escape key, message boxes, GL entry points and a millisecond clock.
// Callers see only these functions and opaque handles; the back ends (SDL2
// with EGL/GLX on Linux, Win32 with WGL on Windows, the page's canvas with
// WebGL 2 in a browser) stay inside platform/.
#pragma once
#include <cstdint>

struct PlatWindow;     // a top-level window that can carry a GL context
struct PlatGlContext;  // a GL rendering context

// A pixel-format wish, as Win32's PIXELFORMATDESCRIPTOR asks for one: the
// closest available format is taken (32 depth bits may give 24).
struct PlatPixelFormat {
    int colour_bits;
    int depth_bits;
    int stencil_bits;
    int alpha_bits;
    bool double_buffer;
};

// Before plat_video_init: the back end's headless driver where it has one
// (SDL's offscreen driver: no display needed, the same pixels on every
// machine); with `over_asked` false a driver the user asked for stays.
// Windows and the page have no headless driver and draw as always.
void plat_video_ask_headless(bool over_asked);
// Connects to the display (the window class registration of Win32).
bool plat_video_init();
void plat_video_quit();

// A visible, borderless window at (0, 0) whose surface takes a GL context
// of the closest format to `format` (flags kept, bit counts bent); null on
// failure. May leave no GL context current.
//
// `scale` (1 or more) is the render scale: each of the window's width x
// height pixels is drawn as scale x scale pixels, so its GL surface, and
// every size message, is width*scale x height*scale. The desktop programs
// ask for 1; the headless capture asks for what its output size wants. The
// page's back end starts at the scale asked, then picks its own from the
// screen and its frame times and says so with a `scale` message.
PlatWindow* plat_window_create(const char* title, int width, int height, int scale, const PlatPixelFormat* format);
void plat_window_destroy(PlatWindow* window);

// Switches the screen to width x height at `bits` per pixel with the window
// covering it; false when the display refuses the mode. The size is the
// window's as asked: a real screen is switched to it times the window's scale.
// Where the screen has no such mode, the Linux back end covers it at the mode
// it has instead (false when that is smaller or of other bits): the frames,
// still width x height times the scale to the show, are shown enlarged by
// whole pixels, centred, black around, and the back end picks the render
// scale from then on, saying so with `scale` messages, as the page's does.
bool plat_display_mode_change(PlatWindow* window, int width, int height, int bits);
// Brings the desktop's own mode back.
void plat_display_mode_restore();
void plat_cursor_show(bool visible);

PlatGlContext* plat_gl_context_create(PlatWindow* window);
// Null arguments release the current context from the thread.
void plat_gl_make_current(PlatWindow* window, PlatGlContext* context);
void plat_gl_context_delete(PlatGlContext* context);
void plat_gl_swap(PlatWindow* window);

// A GL or WGL entry point, only when the driver really has it: gl* names
// when the GL version or extension that defines them is present, the WGL
// pbuffer and render-texture names mapped to the window system's own
// equivalents; null otherwise.
void* plat_gl_proc_address(const char* name);

// What the GL of the last frame shown cost where the back end counts it
// (its GL is the layer over OpenGL ES): the calls and draws it sent, and the
// programs built since the process began. False where the driver's own GL
// draws, which counts nothing.
struct PlatGlCounts {
    uint64_t calls, draws, programs;
};
bool plat_gl_counts(PlatGlCounts* out);

// The message queue, as the window procedure sees it.
enum class PlatMessageKind {
    size,           // client size changed: width, height
    scale,          // the render scale changed to `code`: the surface is now width x height (the page, a filled screen)
    close,          // the user asked to close the window (WM_CLOSE)
    screen_saver,   // the system wants to start the screen saver (SC_SCREENSAVE)
    monitor_power,  // the system wants to power the monitor down (SC_MONITORPOWER)
    quit,           // posted by plat_post_quit: code
    seek,           // the viewer asked to go on from sound frame `code` (a page's player)
    other,
};
struct PlatMessage {
    PlatMessageKind kind;
    int width;
    int height;
    int code;
};
// PeekMessage with PM_REMOVE: true with the next message, false when none is waiting.
// A quit posted with plat_post_quit comes after the messages already queued.
bool plat_message_peek(PlatMessage* out);
void plat_post_quit(int code);

// Requests to end from outside (SIGTERM, SIGINT and SIGHUP on Linux; on
// Windows Ctrl+C, Ctrl+Break and the console closing), caught from
// plat_end_requests_catch on. While the frame loop runs (between
// plat_end_requests_as_messages(true) and (false)) a request comes as a
// close message from plat_message_peek; otherwise, or when an earlier one
// is still unanswered, it ends the process at once. Whichever way the
// process ends, a crash or a fatal signal included, the desktop's display
// mode comes back.
void plat_end_requests_catch();
void plat_end_requests_as_messages(bool as_messages);

// GetAsyncKeyState(VK_ESCAPE) != 0: down now, or pressed since the previous poll.
bool plat_escape_poll();

// A modal box with an OK button and no owner window; a null caption gives the
// system's default. Without a display the text goes to standard error.
void plat_message_box(const char* text, const char* caption);

// Milliseconds from a monotonic clock (GetTickCount).
uint32_t plat_tick_ms();
