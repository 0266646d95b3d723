// Entry points beyond GL 1.1, fetched once with the show's context current.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// The WGL ARB types are declared here, as the window system never needs
// them beyond a null test: handles are opaque pointers.
typedef int (*PFNWGLCHOOSEPIXELFORMATARBPROC)(void* dc, const int* int_attribs, const float* float_attribs,
                                              unsigned max_formats, int* formats, unsigned* num_formats);
typedef void* (*PFNWGLCREATEPBUFFERARBPROC)(void* dc, int pixel_format, int width, int height, const int* attribs);
typedef void* (*PFNWGLGETPBUFFERDCARBPROC)(void* pbuffer);
typedef int (*PFNWGLQUERYPBUFFERARBPROC)(void* pbuffer, int attribute, int* value);
typedef int (*PFNWGLRELEASEPBUFFERDCARBPROC)(void* pbuffer, void* dc);
typedef int (*PFNWGLDESTROYPBUFFERARBPROC)(void* pbuffer);
typedef int (*PFNWGLBINDTEXIMAGEARBPROC)(void* pbuffer, int buffer);
typedef int (*PFNWGLRELEASETEXIMAGEARBPROC)(void* pbuffer, int buffer);

// Fields in fetch order; each is null until fetched.
struct GlExt {
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    // The core name's type is hidden by Mesa's gl.h (it claims 1.3 itself);
    // the ARB type is the same function.
    PFNGLMULTITEXCOORD2FVARBPROC glMultiTexCoord2fv;
    PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
    PFNWGLCREATEPBUFFERARBPROC wglCreatePbufferARB;
    PFNWGLGETPBUFFERDCARBPROC wglGetPbufferDCARB;
    PFNWGLQUERYPBUFFERARBPROC wglQueryPbufferARB;
    PFNWGLRELEASEPBUFFERDCARBPROC wglReleasePbufferDCARB;
    PFNWGLDESTROYPBUFFERARBPROC wglDestroyPbufferARB;
    PFNWGLBINDTEXIMAGEARBPROC wglBindTexImageARB;
    PFNWGLRELEASETEXIMAGEARBPROC wglReleaseTexImageARB;
    PFNGLBLENDEQUATIONEXTPROC glBlendEquationEXT;
};
extern GlExt gl_ext;

// True when all eleven entry points were found; stops at the first missing one.
bool gl_extensions_load();

// The same fetch through another lookup; gl_extensions_load uses the
// platform's plat_gl_proc_address.
using GlProcLookup = void* (*)(const char* name);
bool gl_extensions_load_with(GlProcLookup lookup);
