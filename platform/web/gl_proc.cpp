// The layer's side of the page's window system: entry points by name. The
// layer reaches WebGL through emscripten's eglGetProcAddress.
#include "platform/gl_backend.h"
#include "platform/gles/layer_api.h"

namespace {

// A page has no pbuffers and cannot bind one as a texture. The show only
// requires the WGL names and never calls them, so they get a stand-in that
// would refuse, and start-up goes on as it does on a driver that has them.
int no_pbuffers() {
    return 0;
}

}  // namespace

bool gl_double_buffered() {
    // The browser shows each frame only once the page hands it over.
    return true;
}

void* plat_gl_proc_address(const char* name) {
    if (!name || !layer_ready())
        return nullptr;
    if (void* own = layer_proc_address(name))
        return own;
    return gl_wgl_name(name) ? reinterpret_cast<void*>(no_pbuffers) : nullptr;
}

// GLU is linked statically here, and its mipmap part calls glTexImage1D for
// 1D mipmaps, which the show never builds. The layer has no 1D textures: the
// call is refused as an unknown target would be.
extern "C" void glTexImage1D(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*) {
    layer_error(GL_INVALID_ENUM);
}
