// GL and WGL entry points, handed out only when the driver really has them
// (gl_names.cpp says which gl* names count). The WGL pbuffer and
// render-texture names have no GL meaning here; they stand for the window
// system's own pbuffers and texture binding. Every pointer comes from the
// window system's GetProcAddress, so a driver that withholds a name is
// believed.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <SDL.h>

#include <cstring>

#include "platform/gl_backend.h"
#include "platform/sdl/gl/gl_names.h"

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

bool glx_has(WglNeed need) {
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return false;
    if (need == WglNeed::bind_texture) {
        const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
        return gl_has_token(extensions, "GLX_EXT_texture_from_pixmap");
    }
    int major = 0, minor = 0;
    return glXQueryVersion(display, &major, &minor) && major * 10 + minor >= 13;
}

bool egl_has(WglNeed need) {
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return false;
    EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_NONE, EGL_NONE, EGL_NONE};
    if (need == WglNeed::bind_texture) {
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
    const WglName* equivalent = gl_wgl_name(name);
    if (!equivalent)
        return nullptr;
    if (api == Api::glx)
        return glx_has(equivalent->need) ? driver_proc(api, equivalent->glx) : nullptr;
    if (api == Api::egl)
        return egl_has(equivalent->need) ? driver_proc(api, equivalent->egl) : nullptr;
    return nullptr;
}

}  // namespace

void gl_context_wish() {
    // SDL's default: the driver's compatibility context, which has GL 1.2.
}

void gl_current_changed(bool) {
    // The driver's GL keeps its own track.
}

void gl_held_send(bool) {
    // The driver's GL holds its own work back, and sends it itself.
}

bool plat_gl_counts(PlatGlCounts*) {
    return false;  // the driver's GL, uncounted
}

bool gl_double_buffered() {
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

// --- The frame of a filled screen --------------------------------------------

namespace {

// GL 3.0's framebuffer objects (ARB_framebuffer_object on older drivers),
// asked of the driver for the current context.
struct FrameCalls {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status;
    PFNGLBLITFRAMEBUFFERPROC blit_framebuffer;
};

template <typename T>
bool frame_call(Api api, const char* name, T* out) {
    *out = reinterpret_cast<T>(driver_proc(api, name));
    return *out != nullptr;
}

bool frame_calls(FrameCalls* c) {
    Api api = current_api();
    return frame_call(api, "glGenFramebuffers", &c->gen_framebuffers) &&
           frame_call(api, "glDeleteFramebuffers", &c->delete_framebuffers) &&
           frame_call(api, "glBindFramebuffer", &c->bind_framebuffer) &&
           frame_call(api, "glGenRenderbuffers", &c->gen_renderbuffers) &&
           frame_call(api, "glDeleteRenderbuffers", &c->delete_renderbuffers) &&
           frame_call(api, "glBindRenderbuffer", &c->bind_renderbuffer) &&
           frame_call(api, "glRenderbufferStorage", &c->renderbuffer_storage) &&
           frame_call(api, "glFramebufferRenderbuffer", &c->framebuffer_renderbuffer) &&
           frame_call(api, "glCheckFramebufferStatus", &c->check_framebuffer_status) &&
           frame_call(api, "glBlitFramebuffer", &c->blit_framebuffer);
}

}  // namespace

bool gl_frame_make(GlFrame* frame, int width, int height, bool first) {
    FrameCalls c;
    if (!frame || width <= 0 || height <= 0 || !frame_calls(&c))
        return false;
    // A name the driver hands out is not yet a call it has.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (gl_parse_version(version) < 30 && !gl_has_token(extensions, "GL_ARB_framebuffer_object"))
        return false;
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    if (width > limit || height > limit)
        return false;
    GLint framebuffer_was = 0, renderbuffer_was = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer_was);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_was);
    GlFrame made{0, 0, 0, width, height};
    c.gen_framebuffers(1, &made.framebuffer);
    c.gen_renderbuffers(1, &made.colour);
    c.gen_renderbuffers(1, &made.depth_stencil);
    c.bind_framebuffer(GL_FRAMEBUFFER, made.framebuffer);
    // No alpha, as the window's own pixels have none.
    c.bind_renderbuffer(GL_RENDERBUFFER, made.colour);
    c.renderbuffer_storage(GL_RENDERBUFFER, GL_RGB8, width, height);
    c.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, made.colour);
    c.bind_renderbuffer(GL_RENDERBUFFER, made.depth_stencil);
    c.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    c.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, made.depth_stencil);
    c.bind_renderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_was));
    if (c.check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        c.bind_framebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_was));
        gl_frame_delete(&made);
        return false;
    }
    if (first) {
        glViewport(0, 0, width, height);
        glScissor(0, 0, width, height);
    }
    *frame = made;
    return true;
}

void gl_frame_delete(GlFrame* frame) {
    FrameCalls c;
    if (!frame || !frame->framebuffer || !frame_calls(&c))
        return;
    c.delete_framebuffers(1, &frame->framebuffer);
    const GLuint renderbuffers[] = {frame->colour, frame->depth_stencil};
    c.delete_renderbuffers(2, renderbuffers);
    *frame = {};
}

void gl_frame_bind(const GlFrame& frame) {
    FrameCalls c;
    if (frame.framebuffer && frame_calls(&c))
        c.bind_framebuffer(GL_FRAMEBUFFER, frame.framebuffer);
}

void gl_frame_present(const GlFrame& frame, int width, int height, int whole) {
    FrameCalls c;
    if (!frame.framebuffer || !frame_calls(&c))
        return;
    const int shown_width = frame.width * whole, shown_height = frame.height * whole;
    const int x = (width - shown_width) / 2, y = (height - shown_height) / 2;
    // The clear and the blit see the scissor test and the colour mask, which
    // are the show's; they go back as they were.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean mask[4];
    GLfloat clear[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    c.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The bars too: a back buffer holds nothing after a swap.
    glClear(GL_COLOR_BUFFER_BIT);
    c.blit_framebuffer(0, 0, frame.width, frame.height, x, y, x + shown_width, y + shown_height, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    c.bind_framebuffer(GL_FRAMEBUFFER, frame.framebuffer);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}
