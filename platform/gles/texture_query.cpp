// What GL tells of textures and the texture environment. ES 3.0 keeps no
// level sizes to ask and cannot read a texture back, so the sizes come from
// the layer's records (query.cpp, with GLU's other questions) and the texels
// through a framebuffer.
#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

// The active unit's bound texture, or null (and the error) for another target.
TextureRecord* bound_record(GLenum target) {
    if (target != GL_TEXTURE_2D) {
        layer_error(GL_INVALID_ENUM);
        return nullptr;
    }
    return layer_texture(layer.s.units[layer.s.active_unit].bound);
}

bool parameter(TextureParams& t, GLenum pname, GLint* out) {
    if (pname == GL_GENERATE_MIPMAP_SGIS) {
        *out = t.generate_mipmap ? GL_TRUE : GL_FALSE;
        return true;
    }
    const GLint* slot = layer_texture_param(t, pname);
    if (slot)
        *out = *slot;
    return slot != nullptr;
}

}  // namespace

extern "C" {

void glGetTexParameteriv(GLenum target, GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    TextureRecord* record = bound_record(target);
    if (record && !parameter(record->params, pname, out))
        layer_error(GL_INVALID_ENUM);
}

void glGetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void* pixels) {
    if (!layer_ready())
        return;
    if (target != GL_TEXTURE_2D || format != GL_RGBA || type != GL_UNSIGNED_BYTE) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    if (level < 0 || level >= layer_levels) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    const TextureRecord& record = *layer_texture(layer.s.units[layer.s.active_unit].bound);
    const TextureStorage& t = record.storage;
    if (t.width[level] <= 0 || t.height[level] <= 0)
        return;
    GLuint framebuffer = 0;
    es.GenFramebuffers(1, &framebuffer);
    es_framebuffer(GL_FRAMEBUFFER, framebuffer);
    es.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, record.es_name, level);
    if (es.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        es.ReadPixels(0, 0, t.width[level], t.height[level], GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        layer_error(GL_INVALID_OPERATION);
    layer_frame_bind();
    es.DeleteFramebuffers(1, &framebuffer);
}

void glGetTexEnviv(GLenum target, GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    const UnitState& unit = layer.s.units[layer.s.active_unit];
    GLenum value = pname == GL_TEXTURE_ENV_MODE ? unit.env_mode
                   : pname == GL_COMBINE_RGB    ? unit.combine_rgb
                   : pname == GL_COMBINE_ALPHA  ? unit.combine_alpha
                                                : GL_NONE;
    if (target != GL_TEXTURE_ENV || value == GL_NONE) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    *out = static_cast<GLint>(value);
}

void glGetTexGeniv(GLenum coord, GLenum pname, GLint* out) {
    if (!layer_ready())
        return;
    if ((coord != GL_S && coord != GL_T) || pname != GL_TEXTURE_GEN_MODE) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    const UnitState& unit = layer.s.units[layer.s.active_unit];
    *out = static_cast<GLint>(coord == GL_S ? unit.gen_mode_s : unit.gen_mode_t);
}

}  // extern "C"
