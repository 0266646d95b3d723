// glBegin/glEnd and client arrays: the calls that give vertices. Blocks of
// one list primitive wait to be drawn together (draw.cpp draws them) until
// a call that may change how they draw comes (layer_ready).
#include <cstddef>
#include <cstring>

#include "platform/gles/layer.h"

namespace {

// The vertex as the current state makes it, at `x, y, z`.
LayerVertex current_vertex(float x, float y, float z) {
    const ServerState& s = layer.s;
    LayerVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    std::memcpy(v.color, s.color, sizeof v.color);
    std::memcpy(v.normal, s.normal, sizeof v.normal);
    for (int u = 0; u < layer_units; ++u)
        std::memcpy(v.texcoord[u], s.texcoord[u], sizeof v.texcoord[u]);  // r and q: 0 and 1, the only ones given
    return v;
}

void vertex_add(float x, float y, float z) {
    // Outside glBegin/glEnd a vertex has no meaning; GL leaves it undefined.
    if (layer_current() && layer.in_begin)
        layer.draws.vertices.push_back(current_vertex(x, y, z));
}

bool known_primitive(GLenum mode) {
    return mode <= GL_POLYGON;
}

// Primitives whose blocks can be drawn as one: each vertex group stands alone.
bool list_primitive(GLenum mode) {
    return mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES || mode == GL_QUADS;
}

// The vertices of `count` that make whole primitives of `mode`: what is left
// over would join the next block's first primitive.
int whole_primitives(GLenum mode, int count) {
    switch (mode) {
    case GL_LINES: return count & ~1;
    case GL_TRIANGLES: return count - count % 3;
    case GL_QUADS: return count & ~3;
    case GL_QUAD_STRIP: return count < 4 ? 0 : count & ~1;
    default: return count;
    }
}

// A draw's waiting blocks stop growing here, where quads still fit one draw.
constexpr std::size_t waiting_limit = 65536;

void array_set(ClientArray* array, GLint size, GLenum type, GLsizei stride, const void* pointer, bool sized) {
    if (!layer_ready())
        return;
    if (type != GL_FLOAT) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    if (stride < 0 || (sized && (size < 2 || size > 4))) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    *array = ClientArray{array->enabled, size, stride, pointer};
}

ClientArray* client_array(GLenum kind) {
    switch (kind) {
    case GL_VERTEX_ARRAY:
        return &layer.vertex_array;
    case GL_NORMAL_ARRAY:
        return &layer.normal_array;
    case GL_TEXTURE_COORD_ARRAY:
        return &layer.texcoord_array;
    default:
        return nullptr;
    }
}

void client_state_set(GLenum kind, bool on) {
    if (!layer_ready())
        return;
    if (ClientArray* array = client_array(kind))
        array->enabled = on;
    else
        layer_error(GL_INVALID_ENUM);
}

}  // namespace

void layer_flush() {
    LayerDraws& d = layer.draws;
    if (d.vertices.empty() || layer.in_begin)
        return;
    layer_draw_vertices(d.waiting, d.vertices.data(), static_cast<int>(d.vertices.size()));
    d.vertices.clear();
}

void GLAPIENTRY layer_multi_tex_coord2fv(GLenum unit, const GLfloat* st) {
    if (!layer_current())
        return;
    if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + layer_units) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    float* texcoord = layer.s.texcoord[unit - GL_TEXTURE0];
    texcoord[0] = st[0];
    texcoord[1] = st[1];
    texcoord[2] = 0;
    texcoord[3] = 1;
}

extern "C" {

void glBegin(GLenum mode) {
    if (!layer_current())
        return;
    if (layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return;
    }
    if (!known_primitive(mode)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.in_begin = true;
    layer.primitive = mode;
    layer.draws.block_start = layer.draws.vertices.size();
}

void glEnd() {
    if (!layer_current())
        return;
    if (!layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return;
    }
    layer.in_begin = false;
    LayerDraws& d = layer.draws;
    std::vector<LayerVertex>& v = d.vertices;
    const std::size_t start = d.block_start;
    const GLenum mode = layer.primitive;
    v.resize(start + whole_primitives(mode, static_cast<int>(v.size() - start)));
    // Nothing that draws differently came since the waiting blocks (it would
    // have drawn them): a block of their primitive joins them.
    if (list_primitive(mode) && (start == 0 || d.waiting == mode)) {
        d.waiting = mode;
        if (v.size() >= waiting_limit)
            layer_flush();
        return;
    }
    if (start > 0)
        layer_draw_vertices(d.waiting, v.data(), static_cast<int>(start));
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start));
    d.waiting = mode;
    if (!list_primitive(mode))
        layer_flush();
}

void glVertex2f(GLfloat x, GLfloat y) {
    vertex_add(x, y, 0);
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    vertex_add(x, y, z);
}

void glTexCoord2f(GLfloat s, GLfloat t) {
    const GLfloat st[2] = {s, t};
    layer_multi_tex_coord2fv(GL_TEXTURE0, st);
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    array_set(&layer.vertex_array, size, type, stride, pointer, true);
}

void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    array_set(&layer.normal_array, 3, type, stride, pointer, false);
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    array_set(&layer.texcoord_array, size, type, stride, pointer, true);
}

void glEnableClientState(GLenum kind) {
    client_state_set(kind, true);
}

void glDisableClientState(GLenum kind) {
    client_state_set(kind, false);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (!layer_ready())
        return;
    if (!known_primitive(mode) || mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON ||
        (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    if (count < 0) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    if (!layer.vertex_array.enabled || !indices)
        return;
    layer_draw_elements(mode, count, type, indices);
}

}  // extern "C"
