// ES's state through a shadow of it: each setter compares with what ES was
// last given and calls ES only for a change. A draw sets the whole state it
// needs, and most of it is what the draw before it had.
#include <cstring>

#include "platform/gles/layer.h"

namespace {

EsShadow& shadow() {
    return layer.shadow;
}

// Copies `from` into `to` and says whether anything changed.
template <typename T, std::size_t N>
bool changed(T (&to)[N], const T* from) {
    if (std::memcmp(to, from, sizeof to) == 0)
        return false;
    std::memcpy(to, from, sizeof to);
    return true;
}

template <typename T>
bool changed(T& to, T from) {
    if (std::memcmp(&to, &from, sizeof to) == 0)
        return false;
    to = from;
    return true;
}

int enable_slot(GLenum cap) {
    switch (cap) {
    case GL_BLEND: return 0;
    case GL_DEPTH_TEST: return 1;
    case GL_CULL_FACE: return 2;
    default: return 3;  // GL_SCISSOR_TEST
    }
}

}  // namespace

void es_forget() {
    std::memset(&layer.shadow, 0xff, sizeof layer.shadow);
}

void es_enable(GLenum cap, bool on) {
    if (!changed(shadow().enabled[enable_slot(cap)], GLuint{on}))
        return;
    if (on)
        es.Enable(cap);
    else
        es.Disable(cap);
}

// The frame's alpha stays 1 without a colour mask: unblended draws write
// alpha 1 from the shader, and blending keeps the destination's alpha
// (factors zero and one, added whatever the colour's equation).
void es_blend(GLenum source, GLenum destination, GLenum equation) {
    EsShadow& s = shadow();
    const bool source_changed = changed(s.blend_src, source);
    if (changed(s.blend_dst, destination) || source_changed)
        es.BlendFuncSeparate(source, destination, GL_ZERO, GL_ONE);
    if (changed(s.blend_equation, equation))
        es.BlendEquationSeparate(equation, GL_FUNC_ADD);
}

void es_depth(GLenum func, bool mask) {
    EsShadow& s = shadow();
    if (changed(s.depth_func, func))
        es.DepthFunc(func);
    if (changed(s.depth_mask, GLuint{mask}))
        es.DepthMask(mask ? GL_TRUE : GL_FALSE);
}

void es_cull(GLenum mode, GLenum front_face) {
    EsShadow& s = shadow();
    if (changed(s.cull_mode, mode))
        es.CullFace(mode);
    if (changed(s.front_face, front_face))
        es.FrontFace(front_face);
}

void es_viewport(const GLint box[4]) {
    if (changed(shadow().viewport, box))
        es.Viewport(box[0], box[1], box[2], box[3]);
}

void es_scissor(const GLint box[4]) {
    if (changed(shadow().scissor, box))
        es.Scissor(box[0], box[1], box[2], box[3]);
}

void es_clear_values(const float color[4], float depth) {
    EsShadow& s = shadow();
    if (changed(s.clear_color, color))
        es.ClearColor(color[0], color[1], color[2], color[3]);
    if (changed(s.clear_depth, depth))
        es.ClearDepthf(depth);
}

void es_texture_unit(int unit) {
    if (changed(shadow().active_unit, static_cast<GLuint>(unit)))
        es.ActiveTexture(GL_TEXTURE0 + unit);
}

void es_texture_bind(int unit, GLuint es_name) {
    if (shadow().textures[unit] == es_name)
        return;
    es_texture_unit(unit);
    shadow().textures[unit] = es_name;
    es.BindTexture(GL_TEXTURE_2D, es_name);
}

// Whether ES unbinds a deleted texture from units other than the active one
// is not the same on every driver: those units are left unknown, so that
// the next bind there goes to ES whatever it is.
void es_texture_deleted(GLuint es_name) {
    for (GLuint& bound : shadow().textures)
        if (bound == es_name)
            bound = es_unknown;
}

void es_program(GLuint program) {
    if (changed(shadow().program, program))
        es.UseProgram(program);
}

void es_framebuffer(GLenum target, GLuint framebuffer) {
    EsShadow& s = shadow();
    if (target == GL_FRAMEBUFFER) {
        if (s.draw_framebuffer == framebuffer && s.read_framebuffer == framebuffer)
            return;
        s.draw_framebuffer = s.read_framebuffer = framebuffer;
    } else if (!changed(target == GL_READ_FRAMEBUFFER ? s.read_framebuffer : s.draw_framebuffer, framebuffer)) {
        return;
    }
    es.BindFramebuffer(target, framebuffer);
}

void es_framebuffer_deleted(GLuint framebuffer) {
    EsShadow& s = shadow();
    for (GLuint* bound : {&s.draw_framebuffer, &s.read_framebuffer})
        if (*bound == framebuffer)
            *bound = 0;
}

void es_vertex_array(GLuint vertex_array) {
    if (changed(shadow().vertex_array, vertex_array))
        es.BindVertexArray(vertex_array);
}

void es_buffer(GLenum target, GLuint buffer) {
    EsShadow& s = shadow();
    if (changed(target == GL_ARRAY_BUFFER ? s.array_buffer : s.element_buffer, buffer))
        es.BindBuffer(target, buffer);
}

void es_attrib_array(GLuint index, GLint size, GLsizei stride, GLintptr offset) {
    EsAttrib& a = shadow().attribs[index];
    if (changed(a.array, GLuint{1}))
        es.EnableVertexAttribArray(index);
    const bool size_changed = changed(a.size, size), stride_changed = changed(a.stride, stride);
    if (changed(a.offset, offset) || size_changed || stride_changed)
        es.VertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

// A null `value`: the attribute is not read, and only its array goes off.
void es_attrib_constant(GLuint index, const float value[4]) {
    EsAttrib& a = shadow().attribs[index];
    if (changed(a.array, GLuint{0}))
        es.DisableVertexAttribArray(index);
    if (value && changed(a.constant, value))
        es.VertexAttrib4fv(index, value);
}
