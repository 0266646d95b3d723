// Queries, pixel storage and proxies: what the show's readback and GLU's
// mipmap builder ask of GL.
#include <cstring>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

// GL 1.2's pixel-store names; ES takes only some of them.
constexpr GLenum pixel_store_names[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                        GL_UNPACK_SKIP_PIXELS, GL_UNPACK_LSB_FIRST, GL_UNPACK_SWAP_BYTES,
                                        GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                        GL_PACK_SKIP_PIXELS, GL_PACK_LSB_FIRST, GL_PACK_SWAP_BYTES};

GLint* pixel_store(GLenum pname) {
    for (int i = 0; i < 12; ++i)
        if (pixel_store_names[i] == pname)
            return &layer.pixel_store[i];
    return nullptr;
}

const Mat4* matrix_named(GLenum pname) {
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
        return &layer.modelview.items.back();
    case GL_PROJECTION_MATRIX:
        return &layer.projection.items.back();
    case GL_TEXTURE_MATRIX:
        return &layer.texture[layer.s.active_unit].items.back();
    default:
        return nullptr;
    }
}

}  // namespace

void layer_pixel_store_defaults() {
    for (GLint& value : layer.pixel_store)
        value = 0;
    *pixel_store(GL_UNPACK_ALIGNMENT) = 4;
    *pixel_store(GL_PACK_ALIGNMENT) = 4;
}

GLint layer_unpack_alignment() {
    return *pixel_store(GL_UNPACK_ALIGNMENT);
}

extern "C" {

void glPixelStorei(GLenum pname, GLint value) {
    if (!layer_ready())
        return;
    GLint* slot = pixel_store(pname);
    if (!slot) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    bool alignment = pname == GL_UNPACK_ALIGNMENT || pname == GL_PACK_ALIGNMENT;
    if (value < 0 || (alignment && value != 1 && value != 2 && value != 4 && value != 8)) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    *slot = value;
    // Uploads are unpacked by the layer; reads are ES's own.
    if (pname == GL_PACK_ALIGNMENT || pname == GL_PACK_ROW_LENGTH || pname == GL_PACK_SKIP_ROWS ||
        pname == GL_PACK_SKIP_PIXELS)
        es.PixelStorei(pname, value);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    if (layer_ready())
        es.ReadPixels(x, y, width, height, format, type, pixels);
}

const GLubyte* glGetString(GLenum name) {
    if (!layer_ready())
        return nullptr;
    switch (name) {
    case GL_VERSION:
        return reinterpret_cast<const GLubyte*>("1.2 (fixed function over OpenGL ES 3.0)");
    case GL_EXTENSIONS:
        return reinterpret_cast<const GLubyte*>(
            "GL_ARB_multitexture GL_EXT_blend_minmax GL_EXT_blend_subtract GL_ARB_texture_env_combine "
            "GL_ARB_texture_env_add GL_SGIS_generate_mipmap GL_EXT_bgra");
    case GL_VENDOR:
    case GL_RENDERER:
        return es.GetString(name);
    default:
        layer_error(GL_INVALID_ENUM);
        return nullptr;
    }
}

void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    // Only proxies are answered: ES keeps no level sizes to ask for.
    if (target != GL_PROXY_TEXTURE_2D || (pname != GL_TEXTURE_WIDTH && pname != GL_TEXTURE_HEIGHT)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    bool same_level = level == layer.proxy_level;
    *out = !same_level ? 0 : pname == GL_TEXTURE_WIDTH ? layer.proxy_width : layer.proxy_height;
}

void glGetFloatv(GLenum pname, GLfloat* out) {
    if (!layer_ready())
        return;
    if (pname == GL_CURRENT_COLOR) {
        std::memcpy(out, layer.s.color, sizeof layer.s.color);
        return;
    }
    const Mat4* matrix = matrix_named(pname);
    if (!matrix) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    std::memcpy(out, matrix->m, sizeof matrix->m);
}

void glGetIntegerv(GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    if (GLint* slot = pixel_store(pname)) {
        *out = *slot;
        return;
    }
    switch (pname) {
    case GL_ATTRIB_STACK_DEPTH:
        *out = static_cast<GLint>(layer.attribs.size());
        return;
    case GL_MODELVIEW_STACK_DEPTH:
        *out = static_cast<GLint>(layer.modelview.items.size());
        return;
    case GL_PROJECTION_STACK_DEPTH:
        *out = static_cast<GLint>(layer.projection.items.size());
        return;
    case GL_TEXTURE_STACK_DEPTH:
        *out = static_cast<GLint>(layer.texture[layer.s.active_unit].items.size());
        return;
    case GL_MATRIX_MODE:
        *out = static_cast<GLint>(layer.s.matrix_mode);
        return;
    case GL_VIEWPORT:
        std::memcpy(out, layer.s.viewport, sizeof layer.s.viewport);
        return;
    case GL_MAX_TEXTURE_SIZE:
        es.GetIntegerv(pname, out);
        return;
    default:
        layer_error(GL_INVALID_ENUM);
    }
}

}  // extern "C"
