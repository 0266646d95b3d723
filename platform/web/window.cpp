// The show window on a web page: the page's GL canvas, which keeps the
// show's 640x480 drawing buffer (the page shows each frame scaled on its
// screen), and a WebGL 2 context on it for the fixed-function layer.
#include "platform/window.h"

#include <emscripten/html5.h>

#include "platform/gles/layer.h"
#include "platform/web/internal.h"

struct PlatWindow {
    PlatPixelFormat format;
};

struct PlatGlContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle;
};

bool plat_video_init() {
    return true;
}

void plat_video_quit() {}

PlatWindow* plat_window_create(const char* title, int width, int height, const PlatPixelFormat* format) {
    if (!format || width <= 0 || height <= 0)
        return nullptr;
    web_window_open(title ? title : "", width, height);
    return new PlatWindow{*format};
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
    // Copies of the frame into RGBA textures need alpha in it (ES refuses
    // them from an RGB frame); the layer keeps that alpha at 1, so the page
    // still shows the canvas opaque.
    attributes.alpha = true;
    attributes.depth = window->format.depth_bits > 0;
    attributes.stencil = window->format.stencil_bits > 0;
    attributes.antialias = false;
    attributes.preserveDrawingBuffer = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context("#canvas", &attributes);
    if (handle <= 0)
        return nullptr;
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

void plat_gl_swap(PlatWindow* window) {
    if (!window)
        return;
    // The drawing buffer is still this frame's until control goes back to
    // the browser: the page reads grabs before the sound's step and the wait.
    web_frame_presented(static_cast<double>(web_sound_frame_index()));
    web_sound_frame_presented();
    web_frame_wait();
    // The next frame is drawn on a context given back meanwhile, its objects
    // remade first.
    if (web_gl_take_restored()) layer_context_restored();
}
