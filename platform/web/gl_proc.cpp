// The layer's side of the page's window system: entry points by name. The
// layer reaches WebGL through emscripten's eglGetProcAddress.
#include <cstring>

#include "platform/gles/layer.h"
#include "platform/web/internal.h"
#include "platform/window.h"

namespace {

// A page has no pbuffers and cannot bind one as a texture. The show only
// requires these names and never calls them, so they get a stand-in that
// would refuse, and start-up goes on as it does on a driver that has them.
constexpr const char* wgl_names[] = {
    "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB",    "wglQueryPbufferARB",
    "wglReleasePbufferDCARB",  "wglDestroyPbufferARB", "wglBindTexImageARB", "wglReleaseTexImageARB",
};

int no_pbuffers() {
    return 0;
}

}  // namespace

bool plat_gl_double_buffered() {
    // The browser shows each frame only once the page hands it over.
    return true;
}

void* plat_gl_proc_address(const char* name) {
    if (!name || !layer_ready())
        return nullptr;
    if (void* own = layer_proc_address(name))
        return own;
    for (const char* wgl : wgl_names)
        if (std::strcmp(wgl, name) == 0)
            return reinterpret_cast<void*>(no_pbuffers);
    return nullptr;
}

// GLU is linked statically here, and its mipmap part calls glTexImage1D for
// 1D mipmaps, which the show never builds. The layer has no 1D textures: the
// call is refused as an unknown target would be.
extern "C" void glTexImage1D(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*) {
    layer_error(GL_INVALID_ENUM);
}
