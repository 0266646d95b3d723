// The eleven entry points the show requires beyond GL 1.1.
#include "display/gl_ext.h"

#include "platform/window.h"

GlExt gl_ext;

template <typename Proc>
static bool fetch(Proc& slot, const char* name, GlProcLookup lookup) {
    slot = reinterpret_cast<Proc>(lookup(name));
    return slot != nullptr;
}

bool gl_extensions_load_with(GlProcLookup lookup) {
    // Fetch order is the field order; && stops at the first missing name, so
    // the names after it are never asked for and stay null.
    return fetch(gl_ext.glActiveTextureARB, "glActiveTextureARB", lookup) &&
           fetch(gl_ext.glMultiTexCoord2fv, "glMultiTexCoord2fv", lookup) &&
           fetch(gl_ext.wglChoosePixelFormatARB, "wglChoosePixelFormatARB", lookup) &&
           fetch(gl_ext.wglCreatePbufferARB, "wglCreatePbufferARB", lookup) &&
           fetch(gl_ext.wglGetPbufferDCARB, "wglGetPbufferDCARB", lookup) &&
           fetch(gl_ext.wglQueryPbufferARB, "wglQueryPbufferARB", lookup) &&
           fetch(gl_ext.wglReleasePbufferDCARB, "wglReleasePbufferDCARB", lookup) &&
           fetch(gl_ext.wglDestroyPbufferARB, "wglDestroyPbufferARB", lookup) &&
           fetch(gl_ext.wglBindTexImageARB, "wglBindTexImageARB", lookup) &&
           fetch(gl_ext.wglReleaseTexImageARB, "wglReleaseTexImageARB", lookup) &&
           fetch(gl_ext.glBlendEquationEXT, "glBlendEquationEXT", lookup);
}

bool gl_extensions_load() {
    return gl_extensions_load_with(plat_gl_proc_address);
}
