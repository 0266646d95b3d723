// The layer's side of SDL's window system: an OpenGL ES 3.0 context on
// EGL, and entry points that are the layer's own where the show asks for GL
// extensions.
#include <EGL/egl.h>
#include <SDL.h>

#include "platform/gl_backend.h"
#include "platform/gles/layer_api.h"

void gl_context_wish() {
    // SDL's X11 driver would make an ES context through GLX, which the
    // layer cannot reach; EGL it is, on every driver.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    // Copies into RGBA textures need alpha in the frame; the layer keeps it 1.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
}

void gl_current_changed(bool context_deleted) {
    layer_context_changed(eglGetCurrentContext(), context_deleted);
}

void gl_held_send(bool frame_end) {
    if (frame_end)
        layer_frame_end();
    else if (layer_current())
        layer_flush();
}

bool gl_double_buffered() {
    // SDL asks GL_DOUBLEBUFFER of the context, which ES does not know.
    EGLint buffer = EGL_NONE;
    EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    return surface != EGL_NO_SURFACE && eglQuerySurface(eglGetCurrentDisplay(), surface, EGL_RENDER_BUFFER, &buffer) &&
           buffer == EGL_BACK_BUFFER;
}

void* plat_gl_proc_address(const char* name) {
    if (!name || !layer_ready())
        return nullptr;
    if (void* own = layer_proc_address(name))
        return own;
    // The WGL pbuffer and render-texture names stand for EGL's own calls.
    const WglName* wgl = gl_wgl_name(name);
    return wgl ? reinterpret_cast<void*>(eglGetProcAddress(wgl->egl)) : nullptr;
}

// The layer draws the show's frame in a framebuffer of its own already; a
// screen without the show's mode is not filled on it (the mode change fails
// as it always has).
bool gl_frame_make(GlFrame*, int, int, bool) {
    return false;
}

void gl_frame_delete(GlFrame*) {}

void gl_frame_bind(const GlFrame&) {}

void gl_frame_present(const GlFrame&, int, int, int) {}
