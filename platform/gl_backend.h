// What a window back end asks of the GL back end it draws with: the driver's
// own GL (sdl/gl/ on SDL, win32/gl_proc.cpp on Win32) or the fixed-function
// layer (gles/egl/ under SDL, web/gl_proc.cpp on the page). CMake builds one
// of them beside each window back end. Shared between platform/'s own files;
// never included above platform/.
#pragma once
#include "platform/window.h"

// Entry points and counts are the GL back end's too: it defines
// plat_gl_proc_address and plat_gl_counts of window.h.

// The kind of context the GL back end draws with, asked of the window system
// before each window is made: the driver's own GL, or OpenGL ES 3.0 for the
// layer.
void gl_context_wish();
// Told after every change of the current context, and after a context is
// deleted (its handle may come back for another one).
void gl_current_changed(bool context_deleted);
// Whether the current context draws into a back buffer.
bool gl_double_buffered();
// Before a frame is shown (`frame_end`) or the current context changes: GL
// work the back end held back goes to the driver.
void gl_held_send(bool frame_end);

// A screen without the show's mode is filled at its own: the show's frame is
// drawn in a framebuffer of its own (colour, depth and stencil) and shown on
// the window's, enlarged by whole pixels.
struct GlFrame {
    unsigned framebuffer, colour, depth_stencil;
    int width, height;
};
// Made in the current context and bound in place of the window's own
// framebuffer; false, with nothing made and the bindings as they were, when
// the GL cannot make it. GL's viewport and scissor box are set to the frame,
// as for a new window of its size, when `first`.
bool gl_frame_make(GlFrame* frame, int width, int height, bool first);
// Deleted in the current context.
void gl_frame_delete(GlFrame* frame);
void gl_frame_bind(const GlFrame& frame);
// Onto the window's framebuffer of width x height: each pixel repeated
// `whole` times each way, centred, black around. The frame stays bound, and
// the GL state the show sees is as it was.
void gl_frame_present(const GlFrame& frame, int width, int height, int whole);

// What the window system needs to make a WGL name's pbuffer or texture
// binding work.
enum class WglNeed {
    pbuffers,      // GLX 1.3 / EGL configs that make pbuffers
    bind_texture,  // GLX_EXT_texture_from_pixmap / EGL 1.1 with bindable configs
};

// The WGL pbuffer and render-texture names the show requires, with the GLX
// and EGL calls that stand for them. A pbuffer has no device context of its
// own under GLX or EGL: it is drawn to by making it current, so the DC pair
// maps to the make-current call.
struct WglName {
    const char* wgl;
    const char* glx;
    const char* egl;
    WglNeed need;
};
inline constexpr WglName gl_wgl_names[] = {
    {"wglChoosePixelFormatARB", "glXChooseFBConfig", "eglChooseConfig", WglNeed::pbuffers},
    {"wglCreatePbufferARB", "glXCreatePbuffer", "eglCreatePbufferSurface", WglNeed::pbuffers},
    {"wglGetPbufferDCARB", "glXMakeContextCurrent", "eglMakeCurrent", WglNeed::pbuffers},
    {"wglQueryPbufferARB", "glXQueryDrawable", "eglQuerySurface", WglNeed::pbuffers},
    {"wglReleasePbufferDCARB", "glXMakeContextCurrent", "eglMakeCurrent", WglNeed::pbuffers},
    {"wglDestroyPbufferARB", "glXDestroyPbuffer", "eglDestroySurface", WglNeed::pbuffers},
    {"wglBindTexImageARB", "glXBindTexImageEXT", "eglBindTexImage", WglNeed::bind_texture},
    {"wglReleaseTexImageARB", "glXReleaseTexImageEXT", "eglReleaseTexImage", WglNeed::bind_texture},
};
// The entry of WGL name `name`; null for any other name.
const WglName* gl_wgl_name(const char* name);
