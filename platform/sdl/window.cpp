// The show window, the display mode and the GL context, on SDL2.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "platform/gl_backend.h"
#include "platform/sdl/internal.h"

struct PlatWindow {
    SDL_Window* sdl;
    int scale;  // surface pixels per window pixel, each way
};

struct PlatGlContext {
    SDL_GLContext sdl;
};

// A screen without the show's mode, filled by the window at the screen's own
// mode: the frame is drawn at a render scale in a framebuffer of its own and
// shown enlarged by whole pixels, centred, black around.
struct ScreenFill {
    PlatWindow* window;  // null while no window fills a screen
    int width, height;   // the window's size as asked: the frame at scale 1
    GlFrame frame;     // in the window's context, once that is made
    int wanted;          // the scale the frames move to at the next chance
    double refresh;      // the screen's refresh period, seconds
    // Swap intervals at a scale above 1: when their median misses the
    // refreshes, the frames go back to scale 1 for good.
    bool settled;
    Uint64 last_swap;
    int skipped, timed;
    double intervals[30];
};

// The window system's record.
struct VideoState {
    PlatWindow* mode_window;  // whose fullscreen switched or filled the screen; restoring needs it
    ScreenFill fill;
};
static VideoState video;

// The largest render scale the frames go up to, as the capture's.
constexpr int fill_scale_limit = 8;
// Frames drawn at a new scale before their times count (targets are remade,
// the driver settles).
constexpr int fill_frames_untimed = 3;

bool sdl_video_headless() {
    // Before the video connection exists, the driver the user asked for counts.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver)
        driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void plat_video_ask_headless(bool over_asked) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", over_asked ? SDL_HINT_OVERRIDE : SDL_HINT_DEFAULT);
}

bool plat_video_init() {
    // A popup covering a switched screen stays put when focus moves away.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Closing the window is a message for the window procedure, not a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // SDL falls back to its offscreen driver when the display cannot be
    // reached; a show nobody can see is a failure unless it was asked for.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (sdl_video_headless() && !(asked && *asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (!sdl_events_attach()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

void plat_video_quit() {
    sdl_events_detach();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static bool x11_window(SDL_Window* window, Display** display, Window* xwindow) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return true;
}

// The window carries the show's class name, as its Win32 window class does,
// so that window managers and tests can pick it out. Set before the window
// is mapped: a window manager reads it when it takes the window in.
static void set_class_name(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!x11_window(window, &display, &xwindow))
        return;
    char name[] = "vuziz";
    XClassHint hint{name, name};
    XSetClassHint(display, xwindow, &hint);
    XFlush(display);
}

// SDL maps a window and then waits for it to be mapped, without end. A window
// manager that is taking over the screen at that moment can lose the map
// request (openbox does, seen when the show and the desktop start together),
// and the show would hang before its first frame. So the window is mapped
// here first, asked again each second while it is not, and given up after
// ten; SDL then finds it mapped and does not wait. Other drivers map it
// themselves.
static bool map_window(SDL_Window* window) {
    Display* display;
    Window xwindow;
    if (!x11_window(window, &display, &xwindow))
        return true;
    constexpr int asks = 10, polls_per_ask = 100;  // 10 ms a poll
    for (int ask = 0; ask < asks; ++ask) {
        XMapRaised(display, xwindow);
        XFlush(display);
        for (int poll = 0; poll < polls_per_ask; ++poll) {
            XWindowAttributes attributes;
            // A round trip that leaves the event queue to SDL.
            if (XGetWindowAttributes(display, xwindow, &attributes) && attributes.map_state != IsUnmapped)
                return true;
            SDL_Delay(10);
        }
    }
    return false;
}

static void set_gl_attributes(const PlatPixelFormat& format, int depth, int stencil) {
    // "32 bits" of colour are 8 per channel in a 32-bit pixel; below that, 5-6-5.
    int channel = format.colour_bits >= 24 ? 8 : 5;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel == 5 ? 6 : channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.double_buffer ? 1 : 0);
    gl_context_wish();
}

// SDL's X11 back end quietly drops double buffering when no visual has
// the other wishes; Win32 keeps the flags of a request and bends only the
// bit counts. A throwaway context tells what the window really got. (The
// offscreen driver's pbuffers have a single buffer and nothing else.)
static bool window_keeps_flags(SDL_Window* window, const PlatPixelFormat& format) {
    if (sdl_video_headless())
        return true;
    SDL_GLContext probe = SDL_GL_CreateContext(window);
    if (!probe)
        return false;
    bool double_buffer = gl_double_buffered();
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(probe);
    gl_current_changed(true);
    return double_buffer == format.double_buffer;
}

PlatWindow* plat_window_create(const char* title, int width, int height, int scale, const PlatPixelFormat* format) {
    if (!format || width <= 0 || height <= 0 || scale < 1 || width > sdl_surface_limit / scale ||
        height > sdl_surface_limit / scale)
        return nullptr;
    // SDL fixes the visual when the window is made, so the pixel-format wish
    // is settled here: like ChoosePixelFormat, take the closest the display
    // offers, giving up depth bits before the stencil buffer.
    int depths[3];
    int depth_count = 0;
    for (int depth : {format->depth_bits, 24, 16})
        if (depth_count == 0 || depth < depths[depth_count - 1])
            depths[depth_count++] = depth;
    const int stencils[] = {format->stencil_bits, 0};
    for (int stencil : stencils) {
        for (int d = 0; d < depth_count; ++d) {
            set_gl_attributes(*format, depths[d], stencil);
            Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
            SDL_Window* sdl = SDL_CreateWindow(title, 0, 0, width * scale, height * scale, flags);
            if (sdl && window_keeps_flags(sdl, *format)) {
                set_class_name(sdl);
                // Never mapped: nothing to show on, as when no window can be made.
                if (!map_window(sdl)) {
                    SDL_DestroyWindow(sdl);
                    return nullptr;
                }
                SDL_ShowWindow(sdl);
                SDL_DisableScreenSaver();
                return new PlatWindow{sdl, scale};
            }
            if (sdl)
                SDL_DestroyWindow(sdl);
        }
        if (format->stencil_bits == 0)
            break;
    }
    return nullptr;
}

void plat_window_destroy(PlatWindow* window) {
    if (!window)
        return;
    if (video.mode_window == window)
        video.mode_window = nullptr;
    if (video.fill.window == window)
        video.fill = {};
    SDL_DestroyWindow(window->sdl);
    SDL_EnableScreenSaver();
    delete window;
}

// Whether a mode's pixels carry `bits`: 32 means 8 bits a channel stored in
// 32-bit pixels (X11's depth 24).
static bool mode_has_bits(const SDL_DisplayMode& mode, int bits) {
    int stored = SDL_BYTESPERPIXEL(mode.format) * 8;
    int used = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    return bits == 32 ? (stored == 32 && used >= 24) : (used == bits);
}

// The display's mode of exactly width x height whose pixels carry `bits`.
static bool find_mode(int display, int width, int height, int bits, SDL_DisplayMode* out) {
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == width && mode.h == height &&
            mode_has_bits(mode, bits)) {
            *out = mode;
            return true;
        }
    }
    return false;
}

// The largest power of two whose frame fits the screen, as the page and the
// capture draw at.
static int fill_scale_pick(int width, int height, int screen_width, int screen_height) {
    int scale = 1;
    while (scale < fill_scale_limit && width * scale * 2 <= screen_width && height * scale * 2 <= screen_height &&
           width * scale * 2 <= sdl_surface_limit && height * scale * 2 <= sdl_surface_limit)
        scale *= 2;
    return scale;
}

// The largest whole enlargement of the frame that fits the screen.
static int fill_whole(const GlFrame& frame, int screen_width, int screen_height) {
    int whole = std::min(screen_width / frame.width, screen_height / frame.height);
    return whole < 1 ? 1 : whole;
}

// No mode of the show's size: the window covers the screen at its own mode,
// which must carry the bits and hold the frame at least once. The frames
// start at the window's scale (the loading picture, the first frame) and
// move to the picked one at the first message pump.
static bool screen_fill(PlatWindow* window, int display, int width, int height, int bits) {
    SDL_DisplayMode screen;
    if (SDL_GetDesktopDisplayMode(display, &screen) != 0 || !mode_has_bits(screen, bits) ||
        width * window->scale > screen.w || height * window->scale > screen.h)
        return false;
    // Covering the screen by its size too: without a window manager SDL's
    // fullscreen leaves the window as it is.
    SDL_SetWindowSize(window->sdl, screen.w, screen.h);
    if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return false;
    ScreenFill& fill = video.fill;
    fill = {};
    fill.window = window;
    fill.width = width;
    fill.height = height;
    fill.wanted = std::max(window->scale, fill_scale_pick(width, height, screen.w, screen.h));
    // A screen that does not say its rate is taken as the common 60 Hz.
    fill.refresh = 1.0 / (screen.refresh_rate > 0 ? screen.refresh_rate : 60);
    video.mode_window = window;
    return true;
}

bool plat_display_mode_change(PlatWindow* window, int width, int height, int bits) {
    if (!window)
        return false;
    int display = SDL_GetWindowDisplayIndex(window->sdl);
    if (display < 0)
        return false;
    if (sdl_video_headless()) {
        // No screen to switch: a mode that fits the virtual display is granted.
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0)
            return false;
        return width <= desktop.w && height <= desktop.h && (bits == 16 || bits == 24 || bits == 32);
    }
    SDL_DisplayMode mode;
    if (!find_mode(display, width * window->scale, height * window->scale, bits, &mode))
        return screen_fill(window, display, width, height, bits);
    // From here a show that dies still gives the desktop its mode back.
    sdl_mode_guard_start();
    if (SDL_SetWindowDisplayMode(window->sdl, &mode) != 0 ||
        SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) != 0)
        return false;
    video.mode_window = window;
    return true;
}

void plat_display_mode_restore() {
    if (!video.mode_window)
        return;
    // Leaving fullscreen gives the desktop its own mode back.
    SDL_SetWindowFullscreen(video.mode_window->sdl, 0);
    video.mode_window = nullptr;
    sdl_mode_guard_stop();
}

bool sdl_window_frame_size(unsigned window_id, int* width, int* height) {
    const ScreenFill& fill = video.fill;
    if (!fill.window || SDL_GetWindowID(fill.window->sdl) != window_id)
        return false;
    *width = fill.width * fill.window->scale;
    *height = fill.height * fill.window->scale;
    return true;
}

bool sdl_window_scale_take(PlatMessage* out) {
    ScreenFill& fill = video.fill;
    if (!fill.window || !fill.frame.framebuffer || fill.wanted == fill.window->scale)
        return false;
    GlFrame made;
    if (!gl_frame_make(&made, fill.width * fill.wanted, fill.height * fill.wanted, false)) {
        // Too large for the GL: the frames stay at the scale they have.
        fill.wanted = fill.window->scale;
        return false;
    }
    gl_frame_delete(&fill.frame);
    gl_frame_bind(made);
    fill.frame = made;
    fill.window->scale = fill.wanted;
    fill.last_swap = 0;
    fill.skipped = fill.timed = 0;
    *out = {PlatMessageKind::scale, made.width, made.height, fill.wanted};
    return true;
}

// After each swap of a filled screen at a scale above 1: the frames go back
// to scale 1 when the median of the last intervals misses the refreshes
// (half a period late: a frame that waits for the next refresh takes two).
static void fill_swap_timed() {
    ScreenFill& fill = video.fill;
    if (fill.settled || fill.window->scale == 1)
        return;
    const Uint64 now = SDL_GetPerformanceCounter();
    const Uint64 last = fill.last_swap;
    fill.last_swap = now;
    if (!last)
        return;
    if (fill.skipped < fill_frames_untimed) {
        ++fill.skipped;
        return;
    }
    fill.intervals[fill.timed++] = double(now - last) / double(SDL_GetPerformanceFrequency());
    constexpr int count = sizeof fill.intervals / sizeof fill.intervals[0];
    if (fill.timed < count)
        return;
    fill.timed = 0;
    std::nth_element(fill.intervals, fill.intervals + count / 2, fill.intervals + count);
    if (fill.intervals[count / 2] > 1.5 * fill.refresh) {
        fill.settled = true;
        fill.wanted = 1;
    }
}

void plat_cursor_show(bool visible) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

PlatGlContext* plat_gl_context_create(PlatWindow* window) {
    if (!window)
        return nullptr;
    SDL_GLContext sdl = SDL_GL_CreateContext(window->sdl);
    gl_current_changed(false);
    if (!sdl)
        return nullptr;
    ScreenFill& fill = video.fill;
    if (fill.window == window && !fill.frame.framebuffer &&
        !gl_frame_make(&fill.frame, fill.width * window->scale, fill.height * window->scale, true)) {
        // A filled screen without a frame of its own has nothing to show.
        SDL_GL_MakeCurrent(window->sdl, nullptr);
        SDL_GL_DeleteContext(sdl);
        gl_current_changed(true);
        return nullptr;
    }
    return new PlatGlContext{sdl};
}

void plat_gl_make_current(PlatWindow* window, PlatGlContext* context) {
    gl_held_send(false);
    SDL_GL_MakeCurrent(window ? window->sdl : nullptr, context ? context->sdl : nullptr);
    gl_current_changed(false);
    // The frame stands for the window's framebuffer wherever the show draws.
    if (window && context && video.fill.window == window)
        gl_frame_bind(video.fill.frame);
}

void plat_gl_context_delete(PlatGlContext* context) {
    if (!context)
        return;
    gl_held_send(false);
    // The frame goes with the only context that draws it.
    video.fill.frame = {};
    SDL_GL_DeleteContext(context->sdl);
    gl_current_changed(true);
    delete context;
}

void plat_gl_swap(PlatWindow* window) {
    if (!window)
        return;
    gl_held_send(true);
    const ScreenFill& fill = video.fill;
    const bool filled = fill.window == window && fill.frame.framebuffer;
    if (filled) {
        int width = 0, height = 0;
        SDL_GL_GetDrawableSize(window->sdl, &width, &height);
        gl_frame_present(fill.frame, width, height, fill_whole(fill.frame, width, height));
    }
    SDL_GL_SwapWindow(window->sdl);
    if (filled)
        fill_swap_timed();
}
