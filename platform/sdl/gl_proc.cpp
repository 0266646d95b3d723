// GL and WGL entry points, handed out only when the driver really has them
// (gl_names.cpp says which gl* names count). The WGL pbuffer and
// render-texture names have no GL meaning here; they stand for the window
// system's own pbuffers and texture binding. Every pointer comes from the
// window system's GetProcAddress, so a driver that withholds a name is
// believed.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <SDL.h>

#include <cstring>

#include "platform/sdl/gl_names.h"
#include "platform/sdl/internal.h"
#include "platform/window.h"

namespace {

enum class Api { none, egl, glx };

Api current_api() {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT)
        return Api::egl;
    if (glXGetCurrentContext() != nullptr)
        return Api::glx;
    return Api::none;
}

void* driver_proc(Api api, const char* name) {
    if (api == Api::egl)
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    if (api == Api::glx)
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    return nullptr;
}

// --- WGL names -------------------------------------------------------------

enum class WsNeed {
    pbuffers,      // GLX 1.3 / EGL configs that make pbuffers
    bind_texture,  // GLX_EXT_texture_from_pixmap / EGL 1.1 with bindable configs
};

struct WglEquivalent {
    const char* wgl;
    const char* glx;
    const char* egl;
    WsNeed need;
};

// A pbuffer has no device context of its own under GLX or EGL: it is drawn to
// by making it current, so the DC pair maps to the make-current call.
constexpr WglEquivalent wgl_equivalents[] = {
    {"wglChoosePixelFormatARB", "glXChooseFBConfig", "eglChooseConfig", WsNeed::pbuffers},
    {"wglCreatePbufferARB", "glXCreatePbuffer", "eglCreatePbufferSurface", WsNeed::pbuffers},
    {"wglGetPbufferDCARB", "glXMakeContextCurrent", "eglMakeCurrent", WsNeed::pbuffers},
    {"wglQueryPbufferARB", "glXQueryDrawable", "eglQuerySurface", WsNeed::pbuffers},
    {"wglReleasePbufferDCARB", "glXMakeContextCurrent", "eglMakeCurrent", WsNeed::pbuffers},
    {"wglDestroyPbufferARB", "glXDestroyPbuffer", "eglDestroySurface", WsNeed::pbuffers},
    {"wglBindTexImageARB", "glXBindTexImageEXT", "eglBindTexImage", WsNeed::bind_texture},
    {"wglReleaseTexImageARB", "glXReleaseTexImageEXT", "eglReleaseTexImage", WsNeed::bind_texture},
};

bool glx_has(WsNeed need) {
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return false;
    if (need == WsNeed::bind_texture) {
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        return gl_has_token(extensions, "GLX_EXT_texture_from_pixmap");
    }
    int major = 0, minor = 0;
    return glXQueryVersion(display, &major, &minor) && major * 10 + minor >= 13;
}

bool egl_has(WsNeed need) {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return false;
    EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_NONE, EGL_NONE, EGL_NONE};
    if (need == WsNeed::bind_texture) {
        if (gl_parse_version(eglQueryString(display, EGL_VERSION)) < 11)
            return false;
        attributes[4] = EGL_BIND_TO_TEXTURE_RGBA;
        attributes[5] = EGL_TRUE;
    }
    EGLConfig config;
    EGLint count = 0;
    return eglChooseConfig(display, attributes, &config, 1, &count) && count > 0;
}

void* wgl_proc(Api api, const char* name) {
    for (const WglEquivalent& equivalent : wgl_equivalents) {
        if (std::strcmp(equivalent.wgl, name) != 0)
            continue;
        if (api == Api::glx)
            return glx_has(equivalent.need) ? driver_proc(api, equivalent.glx) : nullptr;
        if (api == Api::egl)
            return egl_has(equivalent.need) ? driver_proc(api, equivalent.egl) : nullptr;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

void plat_gl_context_wish() {
    // SDL's default: the driver's compatibility context, which has GL 1.2.
}

void plat_gl_current_changed(bool) {
    // The driver's GL keeps its own track.
}

void plat_gl_held_send(bool) {
    // The driver's GL holds its own work back, and sends it itself.
}

bool plat_gl_counts(PlatGlCounts*) {
    return false;  // the driver's GL, uncounted
}

bool plat_gl_double_buffered() {
    int double_buffer = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &double_buffer);
    return double_buffer != 0;
}

void* plat_gl_proc_address(const char* name) {
    Api api = current_api();
    if (!name || api == Api::none)
        return nullptr;
    if (std::strncmp(name, "wgl", 3) == 0)
        return wgl_proc(api, name);
    return gl_name_available(name) ? driver_proc(api, name) : nullptr;
}
