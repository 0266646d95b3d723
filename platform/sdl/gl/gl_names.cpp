// Which gl* names a context really has. Some drivers answer every name with a
// dispatch stub, so asking the window system proves nothing: a name counts
// only when the context's GL version or extension string carries what
// defines it.
#include "platform/sdl/gl/gl_names.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

int gl_parse_version(const char* text) {
    int major = 0, minor = 0;
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2)
        return 0;
    return major * 10 + minor;
}

bool gl_has_token(const char* list, const char* token) {
    if (!list || !token)
        return false;
    size_t length = std::strlen(token);
    for (const char* at = list; (at = std::strstr(at, token)) != nullptr; at += length) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

namespace {

// --- gl* names -------------------------------------------------------------

// Where a name beyond GL 1.1 comes from: the core version that has it and/or
// an extension. Names the table does not know are refused, as are the GL 1.1
// names themselves, which the GL library exports directly (WGL does the same).
struct GlOrigin {
    const char* name;
    int version;            // 0: not in core
    const char* extension;  // nullptr: core only
};

constexpr GlOrigin gl_origins[] = {
    {"glDrawRangeElements", 12, nullptr},
    {"glTexImage3D", 12, nullptr},
    {"glTexSubImage3D", 12, nullptr},
    {"glCopyTexSubImage3D", 12, nullptr},
    {"glDrawRangeElementsEXT", 0, "GL_EXT_draw_range_elements"},
    {"glTexImage3DEXT", 0, "GL_EXT_texture3D"},
    // The imaging subset of 1.2 is optional; 1.4 made these two core.
    {"glBlendEquation", 14, "GL_ARB_imaging"},
    {"glBlendColor", 14, "GL_ARB_imaging"},
    {"glBlendEquationEXT", 0, "GL_EXT_blend_minmax"},
    {"glBlendColorEXT", 0, "GL_EXT_blend_color"},
    {"glBlendFuncSeparate", 14, nullptr},
    {"glBlendFuncSeparateEXT", 0, "GL_EXT_blend_func_separate"},
    {"glActiveTexture", 13, nullptr},
    {"glClientActiveTexture", 13, nullptr},
    {"glActiveTextureARB", 0, "GL_ARB_multitexture"},
    {"glClientActiveTextureARB", 0, "GL_ARB_multitexture"},
    {"glSampleCoverage", 13, nullptr},
    {"glLoadTransposeMatrixf", 13, nullptr},
    {"glMultTransposeMatrixf", 13, nullptr},
    {"glCompressedTexImage2D", 13, nullptr},
    {"glCompressedTexSubImage2D", 13, nullptr},
    {"glGetCompressedTexImage", 13, nullptr},
    {"glPointParameterf", 14, nullptr},
    {"glPointParameterfv", 14, nullptr},
    {"glPointParameterfARB", 0, "GL_ARB_point_parameters"},
    {"glPointParameterfvARB", 0, "GL_ARB_point_parameters"},
    {"glMultiDrawArrays", 14, nullptr},
    {"glMultiDrawElements", 14, nullptr},
    {"glLockArraysEXT", 0, "GL_EXT_compiled_vertex_array"},
    {"glUnlockArraysEXT", 0, "GL_EXT_compiled_vertex_array"},
    {"glGenBuffers", 15, nullptr},
    {"glBindBuffer", 15, nullptr},
    {"glBufferData", 15, nullptr},
    {"glBufferSubData", 15, nullptr},
    {"glDeleteBuffers", 15, nullptr},
    {"glMapBuffer", 15, nullptr},
    {"glUnmapBuffer", 15, nullptr},
    {"glGenBuffersARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glBindBufferARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glBufferDataARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glDeleteBuffersARB", 0, "GL_ARB_vertex_buffer_object"},
    {"glGenQueries", 15, nullptr},
    {"glBeginQuery", 15, nullptr},
    {"glEndQuery", 15, nullptr},
    {"glDeleteQueries", 15, nullptr},
    {"glGetQueryObjectuiv", 15, nullptr},
    {"glCombinerParameterfNV", 0, "GL_NV_register_combiners"},
    {"glFinalCombinerInputNV", 0, "GL_NV_register_combiners"},
};

// glMultiTexCoord{1,2,3,4}{s,i,f,d}[v]: core in 1.3, and with the ARB suffix
// from GL_ARB_multitexture.
bool multitexcoord_origin(const char* name, GlOrigin* out) {
    const char* prefix = "glMultiTexCoord";
    size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return false;
    const char* rest = name + length;
    if (rest[0] < '1' || rest[0] > '4' || rest[1] == '\0' || !std::strchr("sifd", rest[1]))
        return false;
    rest += 2;
    if (*rest == 'v')
        ++rest;
    if (*rest == '\0') {
        *out = {name, 13, nullptr};
        return true;
    }
    if (std::strcmp(rest, "ARB") == 0) {
        *out = {name, 0, "GL_ARB_multitexture"};
        return true;
    }
    return false;
}

bool gl_origin(const char* name, GlOrigin* out) {
    for (const GlOrigin& origin : gl_origins) {
        if (std::strcmp(origin.name, name) == 0) {
            *out = origin;
            return true;
        }
    }
    return multitexcoord_origin(name, out);
}

bool gl_has(const GlOrigin& origin) {
    if (origin.version != 0 && gl_parse_version(reinterpret_cast<const char*>(glGetString(GL_VERSION))) >= origin.version)
        return true;
    return origin.extension &&
           gl_has_token(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), origin.extension);
}

}  // namespace

bool gl_name_available(const char* name) {
    GlOrigin origin;
    return name && gl_origin(name, &origin) && gl_has(origin);
}

