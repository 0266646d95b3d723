// Texture objects, uploads, copies and the texture environment. ES keeps the
// texels; the layer keeps the parameters GL has and ES lacks (GL_CLAMP,
// automatic mipmaps, RGB storage's alpha), the show's names, and what it
// uploaded, to make the textures again when a WebGL context comes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

TextureRecord* layer_texture(GLuint name) {
    auto [it, made] = layer.textures.try_emplace(name);
    if (made) {
        TextureRecord& record = it->second;
        record.params = TextureParams{GL_REPEAT, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 0, 1000, false};
        record.storage.has_alpha = true;
        // GL 1.1 lets the show bind a name it never generated: the ES texture
        // comes with the record, whichever way it was made.
        if (name != 0)
            es.GenTextures(1, &record.es_name);
    }
    return &it->second;
}

// GL draws with an incomplete texture as if its unit were off; ES samples
// black from it instead.
bool layer_texture_complete(const TextureRecord& record) {
    const TextureStorage& t = record.storage;
    const GLint base = record.params.base_level;
    if (base >= layer_levels || t.width[base] <= 0 || t.height[base] <= 0)
        return false;
    if (record.params.min_filter == GL_NEAREST || record.params.min_filter == GL_LINEAR)
        return true;
    GLint width = t.width[base], height = t.height[base];
    for (GLint level = base + 1; level <= record.params.max_level && (width > 1 || height > 1); ++level) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        if (level >= layer_levels || t.width[level] != width || t.height[level] != height)
            return false;
    }
    return true;
}

static GLuint bind_active() {
    GLuint name = layer.s.units[layer.s.active_unit].bound;
    es_texture_bind(layer.s.active_unit, layer_texture(name)->es_name);
    es_texture_unit(layer.s.active_unit);
    return name;
}

// ES has no GL_CLAMP: its edge clamp samples, and the shader blends in the border.
static GLint es_wrap(GLint wrap) {
    return wrap == GL_CLAMP ? GL_CLAMP_TO_EDGE : wrap;
}

// The record's parameters that ES's object lacks given to it, bound on ES's
// active unit: a glPopAttrib puts back every bound texture's, mostly unchanged.
static void params_set(TextureRecord& record) {
    const TextureParams& p = record.params;
    TextureParams& was = record.es_params;
    const bool all = !record.es_known;
    const struct {
        GLenum pname;
        GLint value, was;
    } params[] = {{GL_TEXTURE_WRAP_S, es_wrap(p.wrap_s), es_wrap(was.wrap_s)},
                  {GL_TEXTURE_WRAP_T, es_wrap(p.wrap_t), es_wrap(was.wrap_t)},
                  {GL_TEXTURE_MIN_FILTER, p.min_filter, was.min_filter},
                  {GL_TEXTURE_MAG_FILTER, p.mag_filter, was.mag_filter},
                  {GL_TEXTURE_BASE_LEVEL, p.base_level, was.base_level},
                  {GL_TEXTURE_MAX_LEVEL, p.max_level, was.max_level}};
    for (const auto& param : params)
        if (all || param.value != param.was)
            es.TexParameteri(GL_TEXTURE_2D, param.pname, param.value);
    if (!layer.webgl && (all || record.storage.has_alpha != record.es_has_alpha))
        es.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, record.storage.has_alpha ? GL_ALPHA : GL_ONE);
    was = p;
    record.es_has_alpha = record.storage.has_alpha;
    record.es_known = true;
}

void layer_texture_params_apply(GLuint name) {
    if (name == 0 && layer.webgl)
        return;  // nothing there to take them
    TextureRecord& record = *layer_texture(name);
    es_texture_bind(layer.s.active_unit, record.es_name);
    es_texture_unit(layer.s.active_unit);
    params_set(record);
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

GLint* layer_texture_param(TextureParams& params, GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
        return &params.wrap_s;
    case GL_TEXTURE_WRAP_T:
        return &params.wrap_t;
    case GL_TEXTURE_MAG_FILTER:
        return &params.mag_filter;
    case GL_TEXTURE_MIN_FILTER:
        return &params.min_filter;
    case GL_TEXTURE_BASE_LEVEL:
        return &params.base_level;
    case GL_TEXTURE_MAX_LEVEL:
        return &params.max_level;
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
    if (!pixels) {
        out->assign(static_cast<std::size_t>(width) * height * 4, 0);
        return true;
    }
    out->resize(static_cast<std::size_t>(width) * height * 4);  // every byte written below
    const PixelUnpack unpack = layer_unpack();
    const auto alignment = static_cast<std::size_t>(unpack.alignment);
    const auto row_pixels = static_cast<std::size_t>(unpack.row_length > 0 ? unpack.row_length : width);
    const std::size_t row_bytes = (row_pixels * components + alignment - 1) / alignment * alignment;
    const auto* source = static_cast<const uint8_t*>(pixels) + static_cast<std::size_t>(unpack.skip_rows) * row_bytes +
                         static_cast<std::size_t>(unpack.skip_pixels) * components;
    const std::size_t out_row = static_cast<std::size_t>(width) * 4;
    for (GLsizei y = 0; y < height; ++y) {
        const uint8_t* in = source + y * row_bytes;
        uint8_t* texel = out->data() + y * out_row;
        if (format == GL_RGBA) {
            std::memcpy(texel, in, out_row);
        } else if (format == GL_RGB) {
            for (GLsizei x = 0; x < width; ++x, in += 3, texel += 4) {
                texel[0] = in[0];
                texel[1] = in[1];
                texel[2] = in[2];
                texel[3] = 255;
            }
        } else {
            for (GLsizei x = 0; x < width; ++x, in += 4, texel += 4) {
                texel[0] = in[2];
                texel[1] = in[1];
                texel[2] = in[0];
                texel[3] = in[3];
            }
        }
    }
    return true;
}

// GL_GENERATE_MIPMAP_SGIS: every change of the base level rebuilds the rest,
// halving down to 1x1 or to the maximum level.
static void after_level_change(GLuint name, GLint level) {
    TextureRecord& record = *layer_texture(name);
    if (!record.params.generate_mipmap || level != record.params.base_level || level >= layer_levels)
        return;
    es.GenerateMipmap(GL_TEXTURE_2D);
    TextureStorage& t = record.storage;
    for (GLint next = level + 1; next < layer_levels && next <= record.params.max_level; ++next) {
        if (t.width[next - 1] <= 1 && t.height[next - 1] <= 1)
            break;
        t.width[next] = t.width[next - 1] > 1 ? t.width[next - 1] / 2 : 1;
        t.height[next] = t.height[next - 1] > 1 ? t.height[next - 1] / 2 : 1;
        t.internal_format[next] = t.internal_format[level];
        t.generated[next] = true;
        t.copies[next] = std::vector<uint8_t>();
    }
}

// Levels [from, to) of the texture bound on ES's active unit specified again:
// from their copies, or blank at their size where the frame fills them.
// Generated levels are left to the base level when it makes them.
static void levels_remake(const TextureStorage& t, GLint from, GLint to, bool generating, std::vector<uint8_t>* blank) {
    for (GLint level = from; level < to; ++level) {
        const GLsizei width = t.width[level], height = t.height[level];
        if ((generating && t.generated[level]) || width <= 0 || height <= 0)
            continue;
        const std::vector<uint8_t>* texels = &t.copies[level];
        if (texels->empty()) {
            blank->assign(static_cast<std::size_t>(width) * height * 4, 0);
            texels = blank;
        }
        es.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels->data());
    }
}

// One texture in a new ES object: its parameters, then its levels. Levels
// generated from the base level are generated again, and the levels the
// show uploaded over them since go back on top. (Had the base level moved
// to one never given, they keep their sizes, blank.)
static void texture_remake(GLuint name, TextureRecord* record, std::vector<uint8_t>* blank) {
    if (name == 0 && layer.webgl)
        return;  // nothing there to remake
    record->es_name = 0;
    record->es_known = false;
    if (name != 0)
        es.GenTextures(1, &record->es_name);
    es_texture_bind(layer.s.active_unit, record->es_name);
    es_texture_unit(layer.s.active_unit);
    params_set(*record);
    const TextureStorage& t = record->storage;
    const GLint base = record->params.base_level;
    const bool generate = base < layer_levels && t.width[base] > 0 && t.height[base] > 0 &&
                          std::find(std::begin(t.generated), std::end(t.generated), true) != std::end(t.generated);
    levels_remake(t, 0, generate ? base + 1 : layer_levels, generate, blank);
    if (generate) {
        es.GenerateMipmap(GL_TEXTURE_2D);
        levels_remake(t, base + 1, layer_levels, true, blank);
    }
}

void layer_textures_remake() {
    std::vector<uint8_t> blank;
    for (auto& [name, record] : layer.textures)
        texture_remake(name, &record, &blank);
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

// A name not in use: a deleted one again, else the next from the counter. A
// name with a record is in use, generated or only bound.
static GLuint texture_name_take() {
    std::set<GLuint>& deleted = layer.free_texture_names;
    while (!deleted.empty()) {
        const GLuint name = *deleted.begin();
        deleted.erase(deleted.begin());
        if (!layer.textures.count(name))
            return name;
    }
    do
        ++layer.last_texture_name;
    while (layer.last_texture_name == 0 || layer.textures.count(layer.last_texture_name));
    return layer.last_texture_name;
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
    for (GLsizei i = 0; i < count && names; ++i) {
        names[i] = texture_name_take();
        layer_texture(names[i]);
    }
}

void glDeleteTextures(GLsizei count, const GLuint* names) {
    if (!layer_ready() || count < 0)
        return;
    for (GLsizei i = 0; i < count && names; ++i) {
        auto found = layer.textures.find(names[i]);
        if (names[i] == 0 || found == layer.textures.end())
            continue;  // GL ignores names not in use
        es.DeleteTextures(1, &found->second.es_name);
        es_texture_deleted(found->second.es_name);
        layer.textures.erase(found);
        layer.free_texture_names.insert(names[i]);
        for (UnitState& unit : layer.s.units)
            if (unit.bound == names[i])
                unit.bound = 0;
    }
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
    TextureParams& params = layer_texture(name)->params;
    if (pname == GL_GENERATE_MIPMAP_SGIS)
        params.generate_mipmap = value != 0;
    else
        *layer_texture_param(params, pname) = value;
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
    storage.generated[level] = false;
    layer_texture_params_apply(name);
    es.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Kept on every back end, not only WebGL's, so that what it restores can
    // be tried natively. Storage given no pixels is a render target's, which
    // the frame fills: its size is enough.
    storage.copies[level] = pixels ? std::move(texels) : std::vector<uint8_t>();
    after_level_change(name, level);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint x_offset, GLint y_offset, GLint x, GLint y,
                         GLsizei width, GLsizei height) {
    if (!texture_call_ready(target))
        return;
    GLuint name = bind_active();
    es.CopyTexSubImage2D(GL_TEXTURE_2D, level, x_offset, y_offset, x, y, width, height);
    if (level >= 0 && level < layer_levels)
        layer_texture(name)->storage.copies[level] = std::vector<uint8_t>();  // the frame's now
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
