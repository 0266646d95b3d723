// Queries, pixel storage and proxies: what the show's readback and GLU's
// mipmap builder ask of GL.
#include <cstring>

#include "platform/gl_backend.h"
#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

// GL 1.2's pixel-store names; ES takes only some of them.
constexpr GLenum pixel_store_names[] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                        GL_UNPACK_SKIP_PIXELS, GL_UNPACK_LSB_FIRST, GL_UNPACK_SWAP_BYTES,
                                        GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                        GL_PACK_SKIP_PIXELS, GL_PACK_LSB_FIRST, GL_PACK_SWAP_BYTES};

// The slot's place in layer.pixel_store is the name's place in pixel_store_names, so reordering
// the table moves every stored value. Null means the name is no pixel-store name; glPixelStorei
// turns that into an error, while glGetIntegerv takes it as a cue to look elsewhere.
GLint* pixel_store(GLenum pname) {
    // The bound is the length of pixel_store_names written out: a name added to the table is not
    // found until this grows with it, and layer.pixel_store needs a slot for it too.
    for (int i = 0; i < 12; ++i)
        if (pixel_store_names[i] == pname)
            return &layer.pixel_store[i];
    return nullptr;
}

// Uploads are unpacked by the layer; reads are ES's own.
bool es_keeps(GLenum pname) {
    // ES 3.0 has no swap-bytes or LSB-first names and would record an error if given them.
    return pname == GL_PACK_ALIGNMENT || pname == GL_PACK_ROW_LENGTH || pname == GL_PACK_SKIP_ROWS ||
           pname == GL_PACK_SKIP_PIXELS;
}

// Points at the top of the live stack, not at a copy, so use it before anything pushes or pops.
// The texture matrix is the active unit's. Null for any other name.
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

// The single-valued state glGetIntegerv answers from the layer's record.
bool state_value(GLenum pname, GLint* out) {
    const ServerState& s = layer.s;
    switch (pname) {
    case GL_TEXTURE_BINDING_2D:
        *out = static_cast<GLint>(s.units[s.active_unit].bound);
        return true;
    // The record keeps the unit as an index from 0, which also subscripts units; GL's name is made
    // only here, so index 1 is answered as GL_TEXTURE1.
    case GL_ACTIVE_TEXTURE:
        *out = GL_TEXTURE0 + s.active_unit;
        return true;
    case GL_BLEND_EQUATION:
        *out = static_cast<GLint>(s.blend_equation);
        return true;
    case GL_BLEND_SRC:
        *out = static_cast<GLint>(s.blend_src);
        return true;
    case GL_BLEND_DST:
        *out = static_cast<GLint>(s.blend_dst);
        return true;
    case GL_DEPTH_FUNC:
        *out = static_cast<GLint>(s.depth_func);
        return true;
    case GL_CULL_FACE_MODE:
        *out = static_cast<GLint>(s.cull_mode);
        return true;
    case GL_FRONT_FACE:
        *out = static_cast<GLint>(s.front_face);
        return true;
    // The limits from here on are the layer's own constants, since ES 3.0 has no matrix or
    // attribute stacks to ask about.
    case GL_MAX_ATTRIB_STACK_DEPTH:
        *out = layer_attrib_depth;
        return true;
    case GL_MAX_MODELVIEW_STACK_DEPTH:
        *out = layer_modelview_depth;
        return true;
    case GL_MAX_PROJECTION_STACK_DEPTH:
        *out = layer_projection_depth;
        return true;
    case GL_MAX_TEXTURE_STACK_DEPTH:
        *out = layer_texture_depth;
        return true;
    case GL_MAX_TEXTURE_UNITS:
        *out = layer_units;
        return true;
    // `out` stays untouched, so glGetIntegerv can go on to try another source for the name.
    default:
        return false;
    }
}

}  // namespace

// GL's initial values: alignment 4, all else 0. This sets the record alone; ES hears of it through
// layer_pixel_store_apply.
void layer_pixel_store_defaults() {
    for (GLint& value : layer.pixel_store)
        value = 0;
    *pixel_store(GL_UNPACK_ALIGNMENT) = 4;
    *pixel_store(GL_PACK_ALIGNMENT) = 4;
}

// Brings ES into line with the record for the names it keeps. The lookup cannot give null here, as
// each name comes from the table it searches.
void layer_pixel_store_apply() {
    for (GLenum pname : pixel_store_names)
        if (es_keeps(pname))
            es.PixelStorei(pname, *pixel_store(pname));
}

// The values are matched to PixelUnpack's members by position, so this order has to follow its
// declaration.
PixelUnpack layer_unpack() {
    return {*pixel_store(GL_UNPACK_ALIGNMENT), *pixel_store(GL_UNPACK_ROW_LENGTH), *pixel_store(GL_UNPACK_SKIP_ROWS),
            *pixel_store(GL_UNPACK_SKIP_PIXELS)};
}

extern "C" {

// Both checks come before the store, so a refused call leaves the record and ES as they were and
// the two never part over it.
void glPixelStorei(GLenum pname, GLint value) {
    if (!layer_ready())
        return;
    GLint* slot = pixel_store(pname);
    if (!slot) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    // Only alignments are held to a set of values: 3 is refused for GL_UNPACK_ALIGNMENT but kept
    // for GL_UNPACK_ROW_LENGTH.
    bool alignment = pname == GL_UNPACK_ALIGNMENT || pname == GL_PACK_ALIGNMENT;
    if (value < 0 || (alignment && value != 1 && value != 2 && value != 4 && value != 8)) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    *slot = value;
    if (es_keeps(pname))
        es.PixelStorei(pname, value);
}

// layer_ready draws the waiting glBegin/glEnd blocks first; without that the pixels read would
// lack them. ES lays the rows out by the pack values glPixelStorei passed on.
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
    if (layer_ready())
        es.ReadPixels(x, y, width, height, format, type, pixels);
}

const GLubyte* glGetString(GLenum name) {
    if (!layer_ready())
        return nullptr;
    switch (name) {
    // GL has the version string begin with its number, which callers parse, so "1.2" must stay in
    // front of the free text.
    case GL_VERSION:
        return reinterpret_cast<const GLubyte*>("1.2 (fixed function over OpenGL ES 3.0)");
    // Callers look for whole names between spaces; each literal but the last therefore ends in a
    // space, or two names would run together.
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

// Here rather than with the other texture queries: GLU asks it, and a
// program that never does would otherwise not link it from the archive, and
// GLU would reach libOpenGL's.
void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    bool size = pname == GL_TEXTURE_WIDTH || pname == GL_TEXTURE_HEIGHT;
    if ((target != GL_TEXTURE_2D && target != GL_PROXY_TEXTURE_2D) || !(size || pname == GL_TEXTURE_INTERNAL_FORMAT)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    // Keeps `level` inside the storage's per-level arrays indexed below.
    if (level < 0 || level >= layer_levels) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    // The format is answered as GL_RGBA whatever the level. A size is given only for the level
    // last tried: after a proxy upload at level 0, the width of level 1 reads 0, GL's sign for an
    // image it cannot take.
    if (target == GL_PROXY_TEXTURE_2D) {
        // Only the last proxy upload's level is known; GLU asks for no other.
        bool same_level = level == layer.proxy_level;
        *out = !size ? GL_RGBA : !same_level ? 0 : pname == GL_TEXTURE_WIDTH ? layer.proxy_width : layer.proxy_height;
        return;
    }
    const TextureStorage& t = layer_texture(layer.s.units[layer.s.active_unit].bound)->storage;
    if (pname == GL_TEXTURE_WIDTH)
        *out = t.width[level];
    else if (pname == GL_TEXTURE_HEIGHT)
        *out = t.height[level];
    else  // a level never given is GL's 1x0x0 image of format 1
        *out = t.width[level] > 0 ? t.internal_format[level] : 1;
}

// Answers the current colour and the three matrices only. A matrix fills sixteen floats, column by
// column, so a translation is in out[12] to out[14].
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

// A name is sought in the pixel store, then the cases here, then state_value, then the scissor
// box. One found nowhere records GL_INVALID_ENUM and leaves `out` unwritten.
void glGetIntegerv(GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    if (GLint* slot = pixel_store(pname)) {
        *out = *slot;
        return;
    }
    // A matrix stack's depth counts the current matrix, which is its last item, so a stack with
    // nothing pushed answers 1; the attribute stack answers 0 when empty.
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
    case GL_RED_BITS:
    case GL_GREEN_BITS:
    case GL_BLUE_BITS:
    case GL_DEPTH_BITS:
    case GL_STENCIL_BITS:
        es.GetIntegerv(pname, out);
        return;
    case GL_ALPHA_BITS:
        *out = 0;  // the frame's alpha is the layer's, always 1
        return;
    case GL_DOUBLEBUFFER:
        *out = gl_double_buffered() ? GL_TRUE : GL_FALSE;
        return;
    default:
        if (state_value(pname, out))
            return;
        if (pname == GL_SCISSOR_BOX)
            std::memcpy(out, layer.s.scissor, sizeof layer.s.scissor);
        else
            layer_error(GL_INVALID_ENUM);
    }
}

// One material is kept for both faces, so GL_FRONT and GL_BACK give the same answer.
// GL_FRONT_AND_BACK is refused, as a query names a single face.
void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* out) {
    if (!layer_ready())
        return;
    const MaterialState& m = layer.s.material;
    const float* value = pname == GL_AMBIENT    ? m.ambient
                         : pname == GL_DIFFUSE  ? m.diffuse
                         : pname == GL_SPECULAR ? m.specular
                         : pname == GL_EMISSION ? m.emission
                                                : nullptr;
    // `value` is null both for shininess and for an unknown name; the test on pname tells them
    // apart, so past this point null means shininess.
    if ((face != GL_FRONT && face != GL_BACK) || (!value && pname != GL_SHININESS)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    // The colours write four floats and shininess one, so the caller's array must have room for
    // the name asked.
    if (value)
        std::memcpy(out, value, 4 * sizeof(float));
    else
        *out = m.shininess;
}

}  // extern "C"
