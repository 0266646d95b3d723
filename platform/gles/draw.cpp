// Vertices to ES. Each draw packs only the attributes its program reads and
// that vary (the rest are constant attributes), writes them into a ring of
// buffer storage and draws them indexed where it can: client arrays with
// their own indices, rebased to the range they use (so that ES transforms
// each vertex once), and quads through a static index buffer of triangles.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gles/layer.h"

namespace {

constexpr GLsizeiptr vertex_ring_bytes = GLsizeiptr{4} << 20;
constexpr GLsizeiptr index_ring_bytes = GLsizeiptr{1} << 20;
// The quads one draw takes: 4 vertices each, indexed by unsigned shorts.
constexpr int quads_indexed = 16384;

// Where each attribute sits in a LayerVertex, and how many floats it has.
struct Field {
    std::size_t offset;
    GLint size;
};
constexpr Field vertex_fields[layer_attributes] = {
    {offsetof(LayerVertex, position), 3}, {offsetof(LayerVertex, color), 4}, {offsetof(LayerVertex, normal), 3},
    {offsetof(LayerVertex, texcoord), 2}, {offsetof(LayerVertex, texcoord) + 2 * sizeof(float), 2}};

const float* field_of(const LayerVertex& v, int attribute) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&v) + vertex_fields[attribute].offset);
}

void ring_make(LayerRing* ring, GLenum target, GLsizeiptr size) {
    es.GenBuffers(1, &ring->buffer);
    es_buffer(target, ring->buffer);
    es.BufferData(target, size, nullptr, GL_STREAM_DRAW);
    ring->size = size;
    ring->at = 0;
}

// `bytes` of `data` into the ring at a multiple of `align`: where they went.
// At the end it starts again in fresh storage (ES may still be drawing from
// the old), as large as the largest write.
GLintptr ring_write(LayerRing* ring, GLenum target, const void* data, GLsizeiptr bytes, GLsizeiptr align) {
    es_buffer(target, ring->buffer);
    GLsizeiptr at = (ring->at + align - 1) / align * align;
    if (at + bytes > ring->size) {
        ring->size = std::max(ring->size, bytes);
        es.BufferData(target, ring->size, nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    es.BufferSubData(target, at, bytes, data);
    ring->at = at + bytes;
    return at;
}

// How a draw's vertices are laid out: each attribute's offset in floats
// within a vertex, -1 where it is constant.
struct Layout {
    int at[layer_attributes];
    GLint size[layer_attributes];
    int floats;
};

void layout_add(Layout* layout, int attribute, GLint size) {
    layout->at[attribute] = layout->floats;
    layout->size[attribute] = size;
    layout->floats += size;
}

Layout layout_empty() {
    Layout layout{};
    std::fill(std::begin(layout.at), std::end(layout.at), -1);
    return layout;
}

// Attributes from the vertices at `base` in the vertex ring, or constant
// (`constants`, for those the program reads), or off.
void attributes_set(const Layout& layout, GLintptr base, unsigned reads, const float* const constants[]) {
    const auto stride = static_cast<GLsizei>(layout.floats * sizeof(float));
    for (int a = 0; a < layer_attributes; ++a) {
        if (layout.at[a] >= 0)
            es_attrib_array(a, layout.size[a], stride, base + layout.at[a] * static_cast<GLintptr>(sizeof(float)));
        else
            es_attrib_constant(a, (reads >> a) & 1 ? constants[a] : nullptr);
    }
}

void draw_count() {
    ++es_counts.draws;
}

// Ready to draw with the current state: its program and ES state set, the
// vertex array bound; the attributes the program reads, or 0.
unsigned draw_begin() {
    const unsigned reads = layer_program_use();
    if (!reads)
        return 0;
    layer_sync();
    es_vertex_array(layer.draws.vao);
    return reads;
}

}  // namespace

void layer_draws_make() {
    LayerDraws& d = layer.draws;
    es.GenVertexArrays(1, &d.vao);
    es_vertex_array(d.vao);  // the element buffers below are its
    ring_make(&d.vertex_ring, GL_ARRAY_BUFFER, vertex_ring_bytes);
    ring_make(&d.index_ring, GL_ELEMENT_ARRAY_BUFFER, index_ring_bytes);
    // Two triangles a quad, sharing its first corner.
    constexpr int corners[6] = {0, 1, 2, 0, 2, 3};
    std::vector<GLushort> quads(quads_indexed * 6);
    for (int q = 0; q < quads_indexed; ++q)
        for (int i = 0; i < 6; ++i)
            quads[q * 6 + i] = static_cast<GLushort>(q * 4 + corners[i]);
    es.GenBuffers(1, &d.quad_indices);
    es_buffer(GL_ELEMENT_ARRAY_BUFFER, d.quad_indices);
    es.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(GLushort)), quads.data(),
                  GL_STATIC_DRAW);
}

void layer_draw_vertices(GLenum mode, const LayerVertex* v, int count) {
    if (count <= 0)
        return;
    const unsigned reads = draw_begin();
    if (!reads)
        return;
    // The position always comes per vertex; what the program reads besides
    // only where it varies.
    Layout layout = layout_empty();
    const float* constants[layer_attributes] = {};
    for (int a = 0; a < layer_attributes; ++a) {
        if (!((reads >> a) & 1))
            continue;
        constants[a] = field_of(v[0], a);
        const std::size_t bytes = vertex_fields[a].size * sizeof(float);
        bool varies = a == attribute_position;
        for (int i = 1; i < count && !varies; ++i)
            varies = std::memcmp(field_of(v[i], a), constants[a], bytes) != 0;
        if (varies)
            layout_add(&layout, a, vertex_fields[a].size);
    }
    std::vector<float>& packed = layer.draws.packed;
    packed.resize(static_cast<std::size_t>(count) * layout.floats);
    float* out = packed.data();
    for (int i = 0; i < count; ++i)
        for (int a = 0; a < layer_attributes; ++a)
            if (layout.at[a] >= 0)
                out = std::copy_n(field_of(v[i], a), layout.size[a], out);
    // A constant texture coordinate's r and q; a normal's fourth is unread.
    float texcoords[layer_units][4];
    for (int u = 0; u < layer_units; ++u)
        if (constants[attribute_texcoord0 + u]) {
            std::copy_n(constants[attribute_texcoord0 + u], 2, texcoords[u]);
            texcoords[u][2] = 0;
            texcoords[u][3] = 1;
            constants[attribute_texcoord0 + u] = texcoords[u];
        }
    float normal[4] = {};
    if (constants[attribute_normal]) {
        std::copy_n(constants[attribute_normal], 3, normal);
        constants[attribute_normal] = normal;
    }
    const GLsizeiptr stride = layout.floats * static_cast<GLsizeiptr>(sizeof(float));
    const GLintptr base = ring_write(&layer.draws.vertex_ring, GL_ARRAY_BUFFER, packed.data(), count * stride, 4);
    if (mode != GL_QUADS) {
        attributes_set(layout, base, reads, constants);
        es.DrawArrays(mode == GL_QUAD_STRIP ? GL_TRIANGLE_STRIP : mode == GL_POLYGON ? GL_TRIANGLE_FAN : mode, 0,
                      count);
        draw_count();
        return;
    }
    es_buffer(GL_ELEMENT_ARRAY_BUFFER, layer.draws.quad_indices);
    for (int first = 0; first < count / 4; first += quads_indexed) {
        const int quads = std::min(count / 4 - first, quads_indexed);
        attributes_set(layout, base + first * 4 * stride, reads, constants);
        es.DrawRangeElements(GL_TRIANGLES, 0, quads * 4 - 1, quads * 6, GL_UNSIGNED_SHORT, nullptr);
        draw_count();
    }
}

namespace {

GLuint index_at(GLenum type, const void* indices, GLsizei i) {
    return type == GL_UNSIGNED_INT     ? static_cast<const GLuint*>(indices)[i]
           : type == GL_UNSIGNED_SHORT ? static_cast<const GLushort*>(indices)[i]
                                       : static_cast<const GLubyte*>(indices)[i];
}

const float* element(const ClientArray& array, GLuint index) {
    GLsizei stride = array.stride ? array.stride : static_cast<GLsizei>(array.size * sizeof(float));
    return reinterpret_cast<const float*>(static_cast<const char*>(array.pointer) + std::size_t(index) * stride);
}

// Indices less `first`, as unsigned shorts where they fit; their type.
template <typename Index>
void indices_rebase(GLenum type, const void* indices, GLsizei count, GLuint first, std::vector<uint8_t>* out) {
    out->resize(count * sizeof(Index));
    auto* to = reinterpret_cast<Index*>(out->data());
    for (GLsizei i = 0; i < count; ++i)
        to[i] = static_cast<Index>(index_at(type, indices, i) - first);
}

}  // namespace

void layer_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (count <= 0)
        return;
    const unsigned reads = draw_begin();
    if (!reads)
        return;
    GLuint low = index_at(type, indices, 0), high = low;
    for (GLsizei i = 1; i < count; ++i) {
        const GLuint index = index_at(type, indices, i);
        low = std::min(low, index);
        high = std::max(high, index);
    }
    const ServerState& s = layer.s;
    const ClientArray* arrays[layer_attributes] = {&layer.vertex_array, nullptr, &layer.normal_array,
                                                   &layer.texcoord_array, nullptr};
    Layout layout = layout_empty();
    for (int a = 0; a < layer_attributes; ++a)
        if (arrays[a] && arrays[a]->enabled && (reads >> a) & 1)
            layout_add(&layout, a, arrays[a]->size);
    // The vertices the indices use, from `low` to `high`, and nothing else.
    std::vector<float>& packed = layer.draws.packed;
    const GLuint vertices = high - low + 1;
    packed.resize(static_cast<std::size_t>(vertices) * layout.floats);
    float* out = packed.data();
    for (GLuint index = low; index <= high; ++index)
        for (int a = 0; a < layer_attributes; ++a)
            if (layout.at[a] >= 0)
                out = std::copy_n(element(*arrays[a], index), layout.size[a], out);
    const float normal[4] = {s.normal[0], s.normal[1], s.normal[2], 0};
    const float* const constants[layer_attributes] = {nullptr, s.color, normal, s.texcoord[0], s.texcoord[1]};
    const GLintptr base = ring_write(&layer.draws.vertex_ring, GL_ARRAY_BUFFER, packed.data(),
                                     static_cast<GLsizeiptr>(packed.size() * sizeof(float)), 4);
    attributes_set(layout, base, reads, constants);

    std::vector<uint8_t>& rebased = layer.draws.indices;
    const bool short_indices = vertices <= 65536;
    if (short_indices)
        indices_rebase<GLushort>(type, indices, count, low, &rebased);
    else
        indices_rebase<GLuint>(type, indices, count, low, &rebased);
    const GLsizeiptr index_size = short_indices ? 2 : 4;
    const GLintptr offset = ring_write(&layer.draws.index_ring, GL_ELEMENT_ARRAY_BUFFER, rebased.data(),
                                       static_cast<GLsizeiptr>(rebased.size()), index_size);
    es.DrawRangeElements(mode, 0, vertices - 1, count, short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(offset));
    draw_count();
}
