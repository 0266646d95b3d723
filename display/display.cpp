// The show window: screen mode, GL context and the window procedure.
#include "display/display.h"

#include "platform/window.h"

// The display's record; everything display_open made, released by display_close.
struct DisplayState {
    bool video;  // the window system connection (the window class)
    PlatGlContext* context;
};
static DisplayState display;

PlatWindow* display_window;
int32_t window_width;
int32_t window_height;
int32_t render_scale = 1;

bool display_open(const char* title, int width, int height, int colour_bits, int depth_bits, int scale) {
    if (!plat_video_init())
        return false;
    display.video = true;
    render_scale = scale;
    window_width = width * scale;
    window_height = height * scale;
    // Double-buffered RGBA, stencil 8, no alpha: a wish, and the closest
    // format the display has is taken.
    PlatPixelFormat format{colour_bits, depth_bits, 8, 0, true};
    display_window = plat_window_create(title, width, height, scale, &format);
    if (!display_window)
        return false;
    if (!plat_display_mode_change(display_window, width, height, colour_bits))
        return false;
    plat_cursor_show(false);
    display.context = plat_gl_context_create(display_window);
    if (!display.context)
        return false;
    plat_gl_make_current(display_window, display.context);
    return true;
}

void display_swap() {
    if (display_window)
        plat_gl_swap(display_window);
}

void display_close() {
    plat_display_mode_restore();
    plat_cursor_show(true);
    if (display.context) {
        plat_gl_make_current(nullptr, nullptr);
        plat_gl_context_delete(display.context);
        display.context = nullptr;
    }
    if (display_window) {
        plat_window_destroy(display_window);
        display_window = nullptr;
    }
    if (display.video) {
        plat_video_quit();
        display.video = false;
    }
}

long show_window_proc(const PlatMessage& message) {
    switch (message.kind) {
    case PlatMessageKind::size:
        window_width = message.width;
        window_height = message.height;
        return 0;
    case PlatMessageKind::scale:
        if (message.code >= 1) {
            render_scale = message.code;
            window_width = message.width;
            window_height = message.height;
        }
        return 0;
    case PlatMessageKind::close:
        // The window stays: the exit sequence closes it through display_close.
        plat_post_quit(0);
        return 0;
    case PlatMessageKind::screen_saver:
    case PlatMessageKind::monitor_power:
        // Refused while the show runs.
        return 0;
    case PlatMessageKind::quit:
    case PlatMessageKind::seek:  // the show's own business (show_events)
    case PlatMessageKind::other:
        break;
    }
    return 0;
}
