// The gles back end's side of the window system: an OpenGL ES 3.0 context on
// EGL, and entry points that are the layer's own where the show asks for GL
// extensions.
#include <EGL/egl.h>
#include <SDL.h>

#include <cstring>

#include "platform/gles/layer.h"
#include "platform/sdl/internal.h"
#include "platform/window.h"

void plat_gl_context_wish() {
    // SDL's X11 driver would make an ES context through GLX, which the
    // layer cannot reach; EGL it is, on every driver.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // Copies into RGBA textures need alpha in the frame; the layer keeps it 1.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
}

void plat_gl_current_changed(bool context_deleted) {
    layer_context_changed(eglGetCurrentContext(), context_deleted);
}

void plat_gl_held_send(bool frame_end) {
    if (frame_end)
        layer_frame_end();
    else if (layer_current())
        layer_flush();
}

bool plat_gl_double_buffered() {
    // SDL asks GL_DOUBLEBUFFER of the context, which ES does not know.
    EGLint buffer = EGL_NONE;
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    return surface != EGL_NO_SURFACE && eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_RENDER_BUFFER, &buffer) &&
           buffer == EGL_BACK_BUFFER;
}

namespace {

// The WGL pbuffer and render-texture names stand for EGL's own calls.
constexpr const char* wgl_names[][2] = {
    {"wglChoosePixelFormatARB", "eglChooseConfig"}, {"wglCreatePbufferARB", "eglCreatePbufferSurface"},
    {"wglGetPbufferDCARB", "eglMakeCurrent"},       {"wglQueryPbufferARB", "eglQuerySurface"},
    {"wglReleasePbufferDCARB", "eglMakeCurrent"},   {"wglDestroyPbufferARB", "eglDestroySurface"},
    {"wglBindTexImageARB", "eglBindTexImage"},      {"wglReleaseTexImageARB", "eglReleaseTexImage"},
};

}  // namespace

void* plat_gl_proc_address(const char* name) {
    if (!name || !layer_ready())
        return nullptr;
    if (void* own = layer_proc_address(name))
        return own;
    for (const auto& pair : wgl_names)
        if (std::strcmp(pair[0], name) == 0)
            return reinterpret_cast<void*>(eglGetProcAddress(pair[1]));
    return nullptr;
}

// The layer draws the show's frame in a framebuffer of its own already; a
// screen without the show's mode is not filled on it (the mode change fails
// as it always has).
bool plat_gl_frame_make(PlatFrame*, int, int, bool) {
    return false;
}

void plat_gl_frame_delete(PlatFrame*) {}

void plat_gl_frame_bind(const PlatFrame&) {}

void plat_gl_frame_present(const PlatFrame&, int, int, int) {}
