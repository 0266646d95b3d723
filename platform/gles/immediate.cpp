// glBegin/glEnd and client arrays, gathered into one vertex format and drawn
// from a buffer as ES primitives (quads split into triangles).
#include <cstddef>
#include <cstring>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

enum Attribute { position, color, normal, texcoord0, texcoord1 };

void attributes_bind() {
    const auto stride = static_cast<GLsizei>(sizeof(LayerVertex));
    struct Field {
        GLint size;
        std::size_t offset;
    };
    const Field fields[] = {{4, offsetof(LayerVertex, position)},
                            {4, offsetof(LayerVertex, color)},
                            {3, offsetof(LayerVertex, normal)},
                            {4, offsetof(LayerVertex, texcoord)},
                            {4, offsetof(LayerVertex, texcoord) + 4 * sizeof(float)}};
    for (GLuint i = 0; i < 5; ++i) {
        es.EnableVertexAttribArray(i);
        es.VertexAttribPointer(i, fields[i].size, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<const void*>(fields[i].offset));
    }
}

// The vertex as the current state makes it, at `x, y, z, w`.
LayerVertex current_vertex(float x, float y, float z, float w) {
    const ServerState& s = layer.s;
    LayerVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.position[3] = w;
    std::memcpy(v.color, s.color, sizeof v.color);
    std::memcpy(v.normal, s.normal, sizeof v.normal);
    std::memcpy(v.texcoord, s.texcoord, sizeof v.texcoord);
    return v;
}

void vertex_add(float x, float y, float z) {
    if (!layer_ready())
        return;
    // Outside glBegin/glEnd a vertex has no meaning; GL leaves it undefined.
    if (layer.in_begin)
        layer.vertices.push_back(current_vertex(x, y, z, 1));
}

bool known_primitive(GLenum mode) {
    return mode <= GL_POLYGON;
}

// Quads as two triangles each, sharing the first corner.
void quads_as_triangles(const std::vector<LayerVertex>& quads, std::vector<LayerVertex>* triangles) {
    triangles->clear();
    for (std::size_t q = 0; q + 3 < quads.size(); q += 4)
        for (int corner : {0, 1, 2, 0, 2, 3})
            triangles->push_back(quads[q + corner]);
}

const float* element(const ClientArray& array, GLuint index) {
    GLsizei stride = array.stride ? array.stride : static_cast<GLsizei>(array.size * sizeof(float));
    return reinterpret_cast<const float*>(static_cast<const char*>(array.pointer) + std::size_t(index) * stride);
}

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

// The vertex `index` refers to, from the enabled arrays and the current state.
LayerVertex array_vertex(GLuint index) {
    const float* p = element(layer.vertex_array, index);
    const GLint size = layer.vertex_array.size;
    LayerVertex v = current_vertex(p[0], p[1], size > 2 ? p[2] : 0, size > 3 ? p[3] : 1);
    if (layer.normal_array.enabled)
        std::memcpy(v.normal, element(layer.normal_array, index), sizeof v.normal);
    if (layer.texcoord_array.enabled) {
        const float* t = element(layer.texcoord_array, index);
        for (int i = 0; i < layer.texcoord_array.size; ++i)
            v.texcoord[0][i] = t[i];
    }
    return v;
}

}  // namespace

void layer_draw(GLenum mode, const LayerVertex* vertices, int count) {
    if (count <= 0 || !layer_program_use())
        return;
    layer_sync();
    es.BindVertexArray(layer.vao);
    es.BindBuffer(GL_ARRAY_BUFFER, layer.vertex_buffer);
    if (!layer.vao_ready) {
        attributes_bind();
        layer.vao_ready = true;
    }
    es.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(LayerVertex)), vertices, GL_STREAM_DRAW);
    es.DrawArrays(mode, 0, count);
}

void GLAPIENTRY layer_multi_tex_coord2fv(GLenum unit, const GLfloat* st) {
    if (!layer_ready())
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
    if (!layer_ready())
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
    layer.vertices.clear();
}

void glEnd() {
    if (!layer_ready())
        return;
    if (!layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return;
    }
    layer.in_begin = false;
    const std::vector<LayerVertex>& v = layer.vertices;
    switch (layer.primitive) {
    case GL_QUADS:
        quads_as_triangles(v, &layer.expanded);
        layer_draw(GL_TRIANGLES, layer.expanded.data(), static_cast<int>(layer.expanded.size()));
        break;
    case GL_QUAD_STRIP:
        layer_draw(GL_TRIANGLE_STRIP, v.data(), static_cast<int>(v.size() & ~std::size_t{1}));
        break;
    case GL_POLYGON:
        layer_draw(GL_TRIANGLE_FAN, v.data(), static_cast<int>(v.size()));
        break;
    default:
        layer_draw(layer.primitive, v.data(), static_cast<int>(v.size()));
    }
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
    std::vector<LayerVertex>& vertices = layer.expanded;
    vertices.clear();
    for (GLsizei i = 0; i < count; ++i) {
        GLuint index = type == GL_UNSIGNED_INT     ? static_cast<const GLuint*>(indices)[i]
                       : type == GL_UNSIGNED_SHORT ? static_cast<const GLushort*>(indices)[i]
                                                   : static_cast<const GLubyte*>(indices)[i];
        vertices.push_back(array_vertex(index));
    }
    layer_draw(mode, vertices.data(), count);
}

}  // extern "C"
