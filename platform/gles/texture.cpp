// Texture objects, uploads, copies and the texture environment. ES keeps the
// texels; the layer keeps the parameters GL has and ES lacks (GL_CLAMP,
// automatic mipmaps, RGB storage's alpha).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

void layer_texture_defaults(TextureRecord* record) {
    *record = TextureRecord{GL_REPEAT, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 0, 1000, false, {}};
    record->storage.has_alpha = true;
}

TextureRecord* layer_texture(GLuint name) {
    auto [it, made] = layer.textures.try_emplace(name);
    if (made)
        layer_texture_defaults(&it->second);
    return &it->second;
}

// GL draws with an incomplete texture as if its unit were off; ES samples
// black from it instead.
bool layer_texture_complete(const TextureRecord& record) {
    const TextureStorage& t = record.storage;
    const GLint base = record.base_level;
    if (base >= layer_levels || t.width[base] <= 0 || t.height[base] <= 0)
        return false;
    if (record.min_filter == GL_NEAREST || record.min_filter == GL_LINEAR)
        return true;
    GLint width = t.width[base], height = t.height[base];
    for (GLint level = base + 1; level <= record.max_level && (width > 1 || height > 1); ++level) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        if (level >= layer_levels || t.width[level] != width || t.height[level] != height)
            return false;
    }
    return true;
}

static GLuint bind_active() {
    GLuint name = layer.s.units[layer.s.active_unit].bound;
    es.ActiveTexture(GL_TEXTURE0 + layer.s.active_unit);
    es.BindTexture(GL_TEXTURE_2D, name);
    return name;
}

// ES has no GL_CLAMP: its edge clamp samples, and the shader blends in the border.
static GLint es_wrap(GLint wrap) {
    return wrap == GL_CLAMP ? GL_CLAMP_TO_EDGE : wrap;
}

void layer_texture_params_apply(GLuint name) {
    if (name == 0 && layer.webgl)
        return;  // nothing there to take them
    const TextureRecord& record = *layer_texture(name);
    es.ActiveTexture(GL_TEXTURE0 + layer.s.active_unit);
    es.BindTexture(GL_TEXTURE_2D, name);
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, es_wrap(record.wrap_s));
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, es_wrap(record.wrap_t));
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, record.min_filter);
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, record.mag_filter);
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, record.base_level);
    es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, record.max_level);
    if (!layer.webgl)
        es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, record.storage.has_alpha ? GL_ALPHA : GL_ONE);
    es.BindTexture(GL_TEXTURE_2D, layer.s.units[layer.s.active_unit].bound);
}

static bool valid_param(GLenum pname, GLint value) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
        return value == GL_CLAMP || value == GL_REPEAT || value == GL_CLAMP_TO_EDGE || value == GL_MIRRORED_REPEAT;
    case GL_TEXTURE_MAG_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR;
    case GL_TEXTURE_MIN_FILTER:
        return value == GL_NEAREST || value == GL_LINEAR || (value >= GL_NEAREST_MIPMAP_NEAREST &&
                                                             value <= GL_LINEAR_MIPMAP_LINEAR);
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL:
        return value >= 0;
    case GL_GENERATE_MIPMAP_SGIS:
        return true;
    default:
        return false;
    }
}

GLint* layer_texture_param(TextureRecord& record, GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
        return &record.wrap_s;
    case GL_TEXTURE_WRAP_T:
        return &record.wrap_t;
    case GL_TEXTURE_MAG_FILTER:
        return &record.mag_filter;
    case GL_TEXTURE_MIN_FILTER:
        return &record.min_filter;
    case GL_TEXTURE_BASE_LEVEL:
        return &record.base_level;
    case GL_TEXTURE_MAX_LEVEL:
        return &record.max_level;
    default:
        return nullptr;
    }
}

// Tightly packed RGBA rows from the caller's, laid out as the unpack pixel
// store says (rows of row_length pixels padded to the alignment, skipped rows
// and pixels); false for a format the layer does not take.
static bool to_rgba(GLenum format, GLsizei width, GLsizei height, const void* pixels, std::vector<uint8_t>* out) {
    int components = format == GL_RGB ? 3 : (format == GL_RGBA || format == GL_BGRA) ? 4 : 0;
    if (components == 0)
        return false;
    out->assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (!pixels)
        return true;
    const UnpackState unpack = layer_unpack();
    const auto alignment = static_cast<std::size_t>(unpack.alignment);
    const auto row_pixels = static_cast<std::size_t>(unpack.row_length > 0 ? unpack.row_length : width);
    const std::size_t row_bytes = (row_pixels * components + alignment - 1) / alignment * alignment;
    const auto* source = static_cast<const uint8_t*>(pixels) + static_cast<std::size_t>(unpack.skip_rows) * row_bytes +
                         static_cast<std::size_t>(unpack.skip_pixels) * components;
    for (GLsizei y = 0; y < height; ++y)
        for (GLsizei x = 0; x < width; ++x) {
            const uint8_t* in = source + y * row_bytes + static_cast<std::size_t>(x) * components;
            uint8_t* texel = out->data() + (static_cast<std::size_t>(y) * width + x) * 4;
            texel[0] = format == GL_BGRA ? in[2] : in[0];
            texel[1] = in[1];
            texel[2] = format == GL_BGRA ? in[0] : in[2];
            texel[3] = components == 4 ? in[3] : 255;
        }
    return true;
}

// GL_GENERATE_MIPMAP_SGIS: every change of the base level rebuilds the rest,
// halving down to 1x1 or to the maximum level.
static void after_level_change(GLuint name, GLint level) {
    TextureRecord& record = *layer_texture(name);
    if (!record.generate_mipmap || level != record.base_level || level >= layer_levels)
        return;
    es.GenerateMipmap(GL_TEXTURE_2D);
    TextureStorage& t = record.storage;
    for (GLint next = level + 1; next < layer_levels && next <= record.max_level; ++next) {
        if (t.width[next - 1] <= 1 && t.height[next - 1] <= 1)
            break;
        t.width[next] = t.width[next - 1] > 1 ? t.width[next - 1] / 2 : 1;
        t.height[next] = t.height[next - 1] > 1 ? t.height[next - 1] / 2 : 1;
        t.internal_format[next] = t.internal_format[level];
    }
}

static bool texture_call_ready(GLenum target) {
    if (!layer_ready())
        return false;
    if (target != GL_TEXTURE_2D) {
        layer_error(GL_INVALID_ENUM);
        return false;
    }
    return true;
}

void GLAPIENTRY layer_active_texture(GLenum unit) {
    if (!layer_ready())
        return;
    if (unit < GL_TEXTURE0 || unit >= GL_TEXTURE0 + layer_units) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.s.active_unit = static_cast<int>(unit - GL_TEXTURE0);
}

extern "C" {

void glGenTextures(GLsizei count, GLuint* names) {
    if (!layer_ready())
        return;
    if (count < 0) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    es.GenTextures(count, names);
    for (GLsizei i = 0; i < count; ++i)
        layer_texture(names[i]);
}

void glDeleteTextures(GLsizei count, const GLuint* names) {
    if (!layer_ready() || count < 0)
        return;
    for (GLsizei i = 0; i < count; ++i) {
        if (names[i] == 0)
            continue;
        layer.textures.erase(names[i]);
        for (UnitState& unit : layer.s.units)
            if (unit.bound == names[i])
                unit.bound = 0;
    }
    es.DeleteTextures(count, names);
}

void glBindTexture(GLenum target, GLuint name) {
    if (!texture_call_ready(target))
        return;
    layer.s.units[layer.s.active_unit].bound = name;
    layer_texture(name);
}

void glTexParameteri(GLenum target, GLenum pname, GLint value) {
    if (!texture_call_ready(target))
        return;
    if (!valid_param(pname, value)) {
        bool level = pname == GL_TEXTURE_BASE_LEVEL || pname == GL_TEXTURE_MAX_LEVEL;
        layer_error(level ? GL_INVALID_VALUE : GL_INVALID_ENUM);
        return;
    }
    GLuint name = layer.s.units[layer.s.active_unit].bound;
    TextureRecord& record = *layer_texture(name);
    if (pname == GL_GENERATE_MIPMAP_SGIS)
        record.generate_mipmap = value != 0;
    else
        *layer_texture_param(record, pname) = value;
    layer_texture_params_apply(name);
}

// A proxy upload only says whether the texture would fit.
static void proxy_upload(GLint level, GLsizei width, GLsizei height) {
    GLint largest = 0;
    es.GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    bool fits = width <= (largest >> level) && height <= (largest >> level);
    layer.proxy_level = level;
    layer.proxy_width = fits ? width : 0;
    layer.proxy_height = fits ? height : 0;
}

void glTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    bool proxy = target == GL_PROXY_TEXTURE_2D;
    if (!texture_call_ready(proxy ? GL_TEXTURE_2D : target))
        return;
    bool rgb = internal_format == 3 || internal_format == GL_RGB || internal_format == GL_RGB8;
    bool rgba = internal_format == 4 || internal_format == GL_RGBA || internal_format == GL_RGBA8;
    if (level < 0 || level >= layer_levels || width < 0 || height < 0 || border != 0 || !(rgb || rgba)) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    if (proxy) {
        proxy_upload(level, width, height);
        return;
    }
    std::vector<uint8_t> texels;
    if (type != GL_UNSIGNED_BYTE || !to_rgba(format, width, height, pixels, &texels)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    // Without a swizzle an RGB texture reads the alpha it holds: 1.
    if (rgb && layer.webgl)
        for (std::size_t i = 3; i < texels.size(); i += 4)
            texels[i] = 255;
    GLuint name = bind_active();
    TextureStorage& storage = layer_texture(name)->storage;
    storage.has_alpha = rgba;
    storage.width[level] = width;
    storage.height[level] = height;
    storage.internal_format[level] = internal_format;
    layer_texture_params_apply(name);
    es.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    after_level_change(name, level);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint x_offset, GLint y_offset, GLint x, GLint y,
                         GLsizei width, GLsizei height) {
    if (!texture_call_ready(target))
        return;
    GLuint name = bind_active();
    es.CopyTexSubImage2D(GL_TEXTURE_2D, level, x_offset, y_offset, x, y, width, height);
    after_level_change(name, level);
}

void glTexEnvi(GLenum target, GLenum pname, GLint value) {
    if (!layer_ready())
        return;
    UnitState& unit = layer.s.units[layer.s.active_unit];
    auto v = static_cast<GLenum>(value);
    bool mode_ok = v == GL_MODULATE || v == GL_REPLACE || v == GL_ADD || v == GL_DECAL || v == GL_COMBINE;
    bool combine_ok = v == GL_MODULATE || v == GL_REPLACE || v == GL_ADD || v == GL_ADD_SIGNED ||
                      v == GL_SUBTRACT;
    if (target == GL_TEXTURE_ENV && pname == GL_TEXTURE_ENV_MODE && mode_ok)
        unit.env_mode = v;
    else if (target == GL_TEXTURE_ENV && pname == GL_COMBINE_RGB && combine_ok)
        unit.combine_rgb = v;
    else if (target == GL_TEXTURE_ENV && pname == GL_COMBINE_ALPHA && combine_ok)
        unit.combine_alpha = v;
    else
        layer_error(GL_INVALID_ENUM);
}

void glTexGeni(GLenum coord, GLenum pname, GLint value) {
    if (!layer_ready())
        return;
    UnitState& unit = layer.s.units[layer.s.active_unit];
    auto mode = static_cast<GLenum>(value);
    bool mode_ok = mode == GL_SPHERE_MAP || mode == GL_EYE_LINEAR || mode == GL_OBJECT_LINEAR;
    if (pname != GL_TEXTURE_GEN_MODE || !mode_ok || (coord != GL_S && coord != GL_T)) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    (coord == GL_S ? unit.gen_mode_s : unit.gen_mode_t) = mode;
}

}  // extern "C"
