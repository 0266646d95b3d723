// The show window on a web page: the page's GL canvas, and a WebGL 2 context
// on it for the fixed-function layer. The show draws its frame at the render
// scale the page picks (its window's size times it), and the page shows each
// frame enlarged to its screen. The canvas changes size and the frame scale
// only between frames, so that no frame is shown cut or cleared.
#include "platform/window.h"

#include <emscripten/html5.h>

#include <vector>

#include "platform/gles/layer_api.h"
#include "platform/web/internal.h"

struct PlatWindow {
    PlatPixelFormat format;
    int width, height;  // as asked: the drawn frame is these times `scale`
    int scale;
    int canvas_width = 0, canvas_height = 0;  // as the last frame was shown on it
    // Whether the next frame is drawn on the canvas itself, as the layer
    // does where it shows the frame at its own size, or without a frame of
    // its own.
    bool on_canvas = false;
};

struct PlatGlContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle;
};

void plat_video_ask_headless(bool) {}

bool plat_video_init() {
    return true;
}

void plat_video_quit() {}

PlatWindow* plat_window_create(const char* title, int width, int height, int scale, const PlatPixelFormat* format) {
    if (!format || width <= 0 || height <= 0 || scale < 1 || width > web_surface_limit / scale ||
        height > web_surface_limit / scale)
        return nullptr;
    web_window_open(title ? title : "", width, height, scale);
    return new PlatWindow{*format, width, height, scale};
}

void plat_window_destroy(PlatWindow* window) {
    if (!window)
        return;
    web_window_close();
    delete window;
}

bool plat_display_mode_change(PlatWindow* window, int, int, int) {
    // A page cannot take the screen by itself; fullscreen is the viewer's
    // choice (button or F key), and the canvas is scaled either way.
    return window != nullptr;
}

void plat_display_mode_restore() {}

void plat_cursor_show(bool visible) {
    web_cursor_show(visible ? 1 : 0);
}

static const void* context_key(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle) {
    return handle > 0 ? reinterpret_cast<const void*>(static_cast<intptr_t>(handle)) : nullptr;
}

PlatGlContext* plat_gl_context_create(PlatWindow* window) {
    if (!window)
        return nullptr;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    // The page sizes the canvas in device pixels, or at the frame's size
    // where that is too small to enlarge onto; where the canvas is the
    // frame's size the show draws on it, else in the layer's own frame,
    // which the layer enlarges onto the canvas, with the depth and stencil it
    // asked for either way. Its alpha is kept at 1 by the layer, and blits
    // carry it, so the canvas shows opaque.
    attributes.alpha = true;
    attributes.depth = window->format.depth_bits > 0;
    attributes.stencil = window->format.stencil_bits > 0;
    attributes.antialias = false;
    attributes.preserveDrawingBuffer = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context("#canvas", &attributes);
    if (handle <= 0)
        return nullptr;
    emscripten_webgl_make_context_current(handle);
    layer_context_changed(context_key(handle), false);
    if (!layer_frame_size(window->width * window->scale, window->height * window->scale, window->format.depth_bits,
                          window->format.stencil_bits)) {
        emscripten_webgl_make_context_current(0);
        emscripten_webgl_destroy_context(handle);
        layer_context_changed(nullptr, true);
        return nullptr;
    }
    return new PlatGlContext{handle};
}

void plat_gl_make_current(PlatWindow*, PlatGlContext* context) {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = context ? context->handle : 0;
    emscripten_webgl_make_context_current(handle);
    layer_context_changed(context_key(emscripten_webgl_get_current_context()), false);
}

void plat_gl_context_delete(PlatGlContext* context) {
    if (!context)
        return;
    emscripten_webgl_destroy_context(context->handle);
    layer_context_changed(context_key(emscripten_webgl_get_current_context()), true);
    delete context;
}

// A frame the page's test settings ask for, as drawn.
static void frame_grab(const PlatWindow& window, int64_t index) {
    if (index < 0 || !web_grab_wanted(static_cast<double>(index)))
        return;
    const int width = window.width * window.scale, height = window.height * window.scale;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    if (layer_frame_read(rgba.data(), width, height))
        web_frame_grab(static_cast<double>(index), rgba.data(), width, height);
}

// The layer's frame made anew at `scale`; false where the GL cannot.
static bool frame_make(PlatWindow& window, int scale) {
    const bool made = layer_frame_size(window.width * scale, window.height * scale, window.format.depth_bits,
                                       window.format.stencil_bits);
    window.on_canvas = !made;
    return made;
}

// Between frames, the frame is made at the scale the page now wants, and the
// show told. Where the GL cannot make it that large, it stays as it was.
// True when the layer's frame was made anew.
static bool scale_follow(PlatWindow& window, int wanted) {
    if (wanted < 1 || wanted == window.scale || window.width > web_surface_limit / wanted ||
        window.height > web_surface_limit / wanted)
        return false;
    if (!frame_make(window, wanted)) {
        frame_make(window, window.scale);
        web_scale_refused(wanted);
        return true;
    }
    window.scale = wanted;
    web_message_post_scale(window.width * wanted, window.height * wanted, wanted);
    return true;
}

// Before a frame: the page's canvas and scale for it. A frame drawn on the
// canvas would be cleared by the canvas's new size, so it is drawn in a
// frame of the layer's own when the size is to change. Scales change only
// between frames of play, whose messages the show takes before it draws
// again, and not while the context is away (the GL would refuse them all).
static void screen_follow(PlatWindow& window, bool playing) {
    int next[4];
    web_screen_next(next);
    if (emscripten_is_webgl_context_lost(emscripten_webgl_get_current_context()))
        return;
    if (playing && scale_follow(window, next[3]))
        return;
    if (window.on_canvas && (next[0] != window.canvas_width || next[1] != window.canvas_height))
        frame_make(window, window.scale);
}

void plat_gl_swap(PlatWindow* window) {
    if (!window)
        return;
    const int64_t index = web_sound_frame_index();
    layer_frame_end();
    const EsCounts counts = layer_frame_counts();
    frame_grab(*window, index);
    int screen[3];
    web_screen_size(screen, window->on_canvas ? 0 : 1);
    window->canvas_width = screen[0];
    window->canvas_height = screen[1];
    // The page counts whole pixels of the window's size; the frame is larger.
    const int whole = screen[2] / window->scale > 1 ? screen[2] / window->scale : 1;
    layer_frame_present(screen[0], screen[1], whole);
    // As the layer does: at the frame's own size the next one is drawn on the canvas.
    window->on_canvas = window->on_canvas || (whole == 1 && screen[0] == window->width * window->scale &&
                                              screen[1] == window->height * window->scale);
    web_frame_presented(static_cast<double>(index), static_cast<double>(counts.calls),
                        static_cast<double>(counts.draws));
    web_sound_frame_presented();
    web_frame_wait();
    // The next frame is drawn on a context given back meanwhile, its objects
    // remade first.
    if (web_gl_take_restored()) layer_context_restored();
    screen_follow(*window, index >= 0);
}
