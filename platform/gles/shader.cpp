// GLSL ES 3.00 programs written for the fixed-function state that draws,
// one per state key, and the uniforms that feed them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gl_warm_up.h"
#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

uint64_t programs_built;  // since the process began

enum Uniform {
    u_modelview, u_projection, u_normal_matrix, u_texture_matrix0, u_texture_matrix1, u_light_position,
    u_light_ambient, u_light_diffuse, u_light_specular, u_material, u_shininess, u_model_ambient, u_fog,
    u_fog_color, u_sampler0, u_sampler1, uniform_count
};
static_assert(uniform_count == layer_uniforms);
const char* const uniform_names[uniform_count] = {
    "u_modelview", "u_projection", "u_normal_matrix", "u_texture_matrix0", "u_texture_matrix1",
    "u_light_position", "u_light_ambient", "u_light_diffuse", "u_light_specular", "u_material", "u_shininess",
    "u_model_ambient", "u_fog", "u_fog_color", "u_sampler0", "u_sampler1"};
// Where each uniform's last value sits in LayerProgram::values, and its size
// in floats (the samplers are set once, when the program is built).
constexpr int uniform_floats[uniform_count] = {16, 16, 9, 16, 16, 32, 32, 32, 32, 16, 1, 4, 4, 4, 0, 0};
constexpr int uniform_offset(int u) {
    return u == 0 ? 0 : uniform_offset(u - 1) + uniform_floats[u - 1];
}
static_assert(uniform_offset(uniform_count) <= layer_uniform_floats);

// The state a program is written for, each field a small code, packed into
// the 64 bits programs are cached by.
enum Gen : unsigned { gen_off, gen_sphere, gen_eye, gen_object };
enum TexMatrix : unsigned { matrix_identity, matrix_affine, matrix_projective };
// Texture environment modes and combine operations, by their index here.
constexpr GLenum env_names[] = {GL_MODULATE, GL_REPLACE, GL_ADD, GL_DECAL, GL_COMBINE, GL_ADD_SIGNED, GL_SUBTRACT};
enum Env : unsigned { env_modulate, env_replace, env_add, env_decal, env_combine, env_add_signed, env_subtract };
constexpr GLenum fog_names[] = {GL_LINEAR, GL_EXP, GL_EXP2};
enum Fog : unsigned { fog_linear, fog_exp, fog_exp2 };

struct UnitKey {
    unsigned enabled, has_alpha, clamp_s, clamp_t, gen_s, gen_t, env_mode, combine_rgb, combine_alpha, matrix;
};

struct Key {
    unsigned lighting, color_material, normalize, fog, fog_mode, lights, blend;
    UnitKey units[layer_units];
};

// Every field with its width in bits, for packing and unpacking alike.
template <typename Field>
void key_fields(Key& k, Field field) {
    field(k.lighting, 1), field(k.color_material, 1), field(k.normalize, 1), field(k.fog, 1);
    field(k.fog_mode, 2), field(k.lights, layer_lights), field(k.blend, 1);
    for (UnitKey& u : k.units) {
        field(u.enabled, 1), field(u.has_alpha, 1), field(u.clamp_s, 1), field(u.clamp_t, 1);
        field(u.gen_s, 2), field(u.gen_t, 2), field(u.env_mode, 3), field(u.combine_rgb, 3);
        field(u.combine_alpha, 3), field(u.matrix, 2);
    }
}

uint64_t key_pack(Key key) {
    uint64_t bits = 0;
    int at = 0;
    key_fields(key, [&](unsigned& value, int width) {
        bits |= uint64_t{value} << at;
        at += width;
    });
    return bits;
}

Key key_unpack(uint64_t bits) {
    Key key{};
    key_fields(key, [&](unsigned& value, int width) {
        value = static_cast<unsigned>(bits & ((uint64_t{1} << width) - 1));
        bits >>= width;
    });
    return key;
}

template <std::size_t N>
unsigned code(const GLenum (&names)[N], GLenum name) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == name)
            return static_cast<unsigned>(i);
    return 0;
}

// GL_CLAMP's border shows only where filtering reaches past the edge.
bool clamps(GLint wrap, const TextureParams& t) {
    return wrap == GL_CLAMP && (t.mag_filter == GL_LINEAR || t.min_filter != GL_NEAREST);
}

unsigned gen_kind(GLenum mode) {
    return mode == GL_SPHERE_MAP ? gen_sphere : mode == GL_EYE_LINEAR ? gen_eye : gen_object;
}

// Identity (no multiply), affine (q stays 1: no divide) or projective.
unsigned matrix_kind(const Mat4& m, bool q_given) {
    Mat4 identity;
    mat_identity(&identity);
    if (!q_given && std::memcmp(m.m, identity.m, sizeof m.m) == 0)
        return matrix_identity;
    const bool affine = m.m[3] == 0 && m.m[7] == 0 && m.m[11] == 0 && m.m[15] == 1;
    return affine && !q_given ? matrix_affine : matrix_projective;
}

// A generated coordinate: the layer keeps GL's default planes (x for s, y
// for t), in eye space for EYE_LINEAR and object space for OBJECT_LINEAR.
std::string generated(unsigned gen, const char* coordinate, const char* axis) {
    switch (gen) {
    case gen_sphere: return std::string("sphere.") + coordinate;
    case gen_eye: return std::string("eye.") + axis;
    default: return std::string("a_position.") + axis;
    }
}

Key key_make() {
    const ServerState& s = layer.s;
    Key key{};
    key.lighting = s.lighting;
    key.color_material = s.lighting && s.color_material;
    key.normalize = s.normalize;
    key.fog = s.fog;
    key.fog_mode = s.fog ? code(fog_names, s.fog_mode) : 0;
    key.blend = s.blend;
    for (int i = 0; i < layer_lights; ++i)
        if (s.lighting && s.light_on[i])
            key.lights |= 1u << i;
    for (int u = 0; u < layer_units; ++u) {
        const UnitState& unit = s.units[u];
        if (!unit.texture_2d)
            continue;
        const TextureRecord& t = *layer_texture(unit.bound);
        if (!layer_texture_complete(t))
            continue;
        UnitKey& k = key.units[u];
        k.enabled = true;
        k.gen_s = unit.gen_s ? gen_kind(unit.gen_mode_s) : gen_off;
        k.gen_t = unit.gen_t ? gen_kind(unit.gen_mode_t) : gen_off;
        k.has_alpha = t.storage.has_alpha;
        k.clamp_s = clamps(t.params.wrap_s, t.params);
        k.clamp_t = clamps(t.params.wrap_t, t.params);
        k.env_mode = code(env_names, unit.env_mode);
        k.combine_rgb = unit.env_mode == GL_COMBINE ? code(env_names, unit.combine_rgb) : env_modulate;
        k.combine_alpha = unit.env_mode == GL_COMBINE ? code(env_names, unit.combine_alpha) : env_modulate;
        // Unit 0's coordinates from an array of four may carry their own q.
        const bool q_given = u == 0 && layer.texcoord_array.enabled && layer.texcoord_array.size == 4;
        k.matrix = matrix_kind(layer.texture[u].items.back(), q_given);
    }
    return key;
}

bool sphere_mapped(const Key& key) {
    for (const UnitKey& k : key.units)
        if (k.enabled && (k.gen_s == gen_sphere || k.gen_t == gen_sphere))
            return true;
    return false;
}

// The attributes a program for `key` reads.
unsigned key_reads(const Key& key) {
    unsigned reads = 1u << attribute_position;
    if (!key.lighting || key.color_material)
        reads |= 1u << attribute_color;
    if (key.lighting || sphere_mapped(key))
        reads |= 1u << attribute_normal;
    for (int u = 0; u < layer_units; ++u) {
        const UnitKey& k = key.units[u];
        if (k.enabled && (k.gen_s == gen_off || k.gen_t == gen_off || k.matrix != matrix_identity))
            reads |= 1u << (attribute_texcoord0 + u);
    }
    return reads;
}

// Unit `u`'s coordinates between the shaders: s and t, with q where the
// matrix can make it other than 1.
std::string texcoord_varying(const char* direction, const UnitKey& k, int u) {
    return std::string(direction) + (k.matrix == matrix_projective ? " vec4" : " vec2") + " v_texcoord" +
           std::to_string(u) + ";\n";
}

std::string vertex_source(const Key& key) {
    const unsigned reads = key_reads(key);
    std::string s =
        "#version 300 es\nprecision highp float;\n"
        "layout(location = 0) in vec4 a_position;\nlayout(location = 1) in vec4 a_color;\n"
        "layout(location = 2) in vec3 a_normal;\nlayout(location = 3) in vec4 a_texcoord0;\n"
        "layout(location = 4) in vec4 a_texcoord1;\n"
        "uniform mat4 u_modelview, u_projection;\n"
        "out vec4 v_color;\nout float v_fog;\n";
    for (int u = 0; u < layer_units; ++u)
        if (key.units[u].enabled) {
            s += texcoord_varying("out", key.units[u], u);
            if (key.units[u].matrix != matrix_identity)
                s += "uniform mat4 u_texture_matrix" + std::to_string(u) + ";\n";
        }
    if (reads & (1u << attribute_normal))
        s += "uniform mat3 u_normal_matrix;\n";
    if (key.lighting)
        s += "uniform vec4 u_light_position[8], u_light_ambient[8], u_light_diffuse[8], u_light_specular[8];\n"
             "uniform vec4 u_material[4];\nuniform float u_shininess;\nuniform vec4 u_model_ambient;\n";
    s += "void main() {\n  vec4 eye = u_modelview * a_position;\n  gl_Position = u_projection * eye;\n";
    if (reads & (1u << attribute_normal)) {
        s += "  vec3 n = u_normal_matrix * a_normal;\n";
        if (key.normalize)
            s += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
    }
    if (key.lighting) {
        s += key.color_material ? "  vec4 ambient = a_color, diffuse = a_color;\n"
                                : "  vec4 ambient = u_material[0], diffuse = u_material[1];\n";
        s += "  vec3 c = u_material[3].rgb + u_model_ambient.rgb * ambient.rgb;\n";
        for (int i = 0; i < layer_lights; ++i) {
            if (!(key.lights & (1u << i)))
                continue;
            std::string l = std::to_string(i);
            s += "  {\n    vec4 p = u_light_position[" + l + "];\n"
                 "    vec3 L = normalize(p.w == 0.0 ? p.xyz : p.xyz - eye.xyz);\n"
                 "    float nl = dot(n, L);\n"
                 "    c += u_light_ambient[" + l + "].rgb * ambient.rgb;\n"
                 "    if (nl > 0.0) {\n"
                 "      c += nl * u_light_diffuse[" + l + "].rgb * diffuse.rgb;\n"
                 "      float nh = max(dot(n, normalize(L + vec3(0.0, 0.0, 1.0))), 0.0);\n"
                 "      float f = u_shininess == 0.0 ? 1.0 : pow(nh, u_shininess);\n"
                 "      c += f * u_light_specular[" + l + "].rgb * u_material[2].rgb;\n    }\n  }\n";
        }
        s += "  v_color = clamp(vec4(c, diffuse.a), 0.0, 1.0);\n";
    } else {
        // GL clamps the colour as it leaves the vertex; the fragment side
        // then needs no clamp where its arithmetic stays within 0..1.
        s += "  v_color = clamp(a_color, 0.0, 1.0);\n";
    }
    if (sphere_mapped(key))
        s += "  vec3 u = normalize(eye.xyz);\n  vec3 r = u - 2.0 * n * dot(n, u);\n"
             "  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n"
             "  vec2 sphere = r.xy / m + 0.5;\n";
    for (int u = 0; u < layer_units; ++u) {
        const UnitKey& k = key.units[u];
        if (!k.enabled)
            continue;
        std::string n = std::to_string(u);
        std::string t = "t" + n;
        s += "  vec4 " + t + " = " + ((reads >> (attribute_texcoord0 + u)) & 1 ? "a_texcoord" + n : "vec4(0.0, 0.0, 0.0, 1.0)") + ";\n";
        if (k.gen_s != gen_off)
            s += "  " + t + ".s = " + generated(k.gen_s, "s", "x") + ";\n";
        if (k.gen_t != gen_off)
            s += "  " + t + ".t = " + generated(k.gen_t, "t", "y") + ";\n";
        if (k.matrix != matrix_identity)
            s += "  " + t + " = u_texture_matrix" + n + " * " + t + ";\n";
        // A projective coordinate is divided per fragment, where it is right.
        s += "  v_texcoord" + n + " = " + t + (k.matrix == matrix_projective ? "" : ".xy") + ";\n";
    }
    // The desktop driver's fog distance: the eye-space depth, made positive.
    if (key.fog)
        s += "  v_fog = abs(eye.z);\n";
    return s + "}\n";
}

std::string combine(unsigned op, const std::string& a0, const std::string& a1) {
    switch (op) {
    case env_replace: return a0;
    case env_add: return a0 + " + " + a1;
    case env_add_signed: return a0 + " + " + a1 + " - 0.5";
    case env_subtract: return a0 + " - " + a1;
    default: return a0 + " * " + a1;
    }
}

bool leaves_range(unsigned op) {
    return op == env_add || op == env_add_signed || op == env_subtract;
}

// c = what the unit passes on, from the unit's texel t and the colour before
// it; clamped to 0..1 as GL has it when it can leave that range and more
// follows (the frame's fixed-point colour clamps the last result itself).
std::string unit_source(const UnitKey& k, int unit, bool more_follows) {
    std::string n = std::to_string(unit);
    std::string s = "  {\n    vec2 st = v_texcoord" + n +
                    (k.matrix == matrix_projective ? ".xy / v_texcoord" + n + ".w;\n" : ";\n");
    if (k.clamp_s || k.clamp_t) {
        // GL_CLAMP: the coordinate clamped to [0, 1]; linear filtering there
        // weighs in a transparent black border ES does not have, by how far
        // the texel centres nearest the edge are from it: p texels in from
        // one edge, size - p from the other, less than half a texel away
        // only at one of them (a texture is a texel wide at least).
        const std::string axes = k.clamp_s && k.clamp_t ? "" : k.clamp_s ? ".x" : ".y";
        const std::string type = axes.empty() ? "vec2" : "float";
        s += "    " + type + " size = " + type + "(textureSize(u_sampler" + n + ", 0)" + axes + ");\n";
        s += "    st" + axes + " = clamp(st" + axes + ", 0.0, 1.0);\n";
        s += "    " + type + " p = st" + axes + " * size;\n";
        s += "    " + type + " e = clamp(min(p, size - p) + 0.5, 0.0, 1.0);\n";
        s += axes.empty() ? "    float w = e.x * e.y;\n" : "    float w = e;\n";
        s += "    vec4 t = texture(u_sampler" + n + ", st);\n";
        s += k.has_alpha ? "    t *= w;\n" : "    t.rgb *= w;\n";
    } else {
        s += "    vec4 t = texture(u_sampler" + n + ", st);\n";
    }
    std::string alpha_keep = k.has_alpha ? "c.a * t.a" : "c.a";
    bool unbounded = false;
    switch (k.env_mode) {
    case env_replace:
        s += "    c = vec4(t.rgb, " + std::string(k.has_alpha ? "t.a" : "c.a") + ");\n";
        break;
    case env_add:
        s += "    c = vec4(c.rgb + t.rgb, " + alpha_keep + ");\n";
        unbounded = true;
        break;
    case env_decal:
        s += "    c = vec4(mix(c.rgb, t.rgb, " + std::string(k.has_alpha ? "t.a" : "1.0") + "), c.a);\n";
        break;
    case env_combine:
        s += "    c = vec4(" + combine(k.combine_rgb, "t.rgb", "c.rgb") + ", " +
             combine(k.combine_alpha, "t.a", "c.a") + ");\n";
        unbounded = leaves_range(k.combine_rgb) || leaves_range(k.combine_alpha);
        break;
    default:
        s += "    c = c * t;\n";
    }
    if (unbounded && more_follows)
        s += "    c = clamp(c, 0.0, 1.0);\n";
    return s + "  }\n";
}

std::string fragment_source(const Key& key) {
    std::string s = "#version 300 es\nprecision highp float;\nin vec4 v_color;\n";
    for (int u = 0; u < layer_units; ++u)
        if (key.units[u].enabled)
            s += texcoord_varying("in", key.units[u], u) + "uniform sampler2D u_sampler" + std::to_string(u) + ";\n";
    if (key.fog)
        s += "in float v_fog;\nuniform vec4 u_fog, u_fog_color;\n";
    s += "out vec4 o_color;\nvoid main() {\n  vec4 c = v_color;\n";
    for (int u = 0; u < layer_units; ++u) {
        bool more_follows = key.fog;
        for (int later = u + 1; later < layer_units; ++later)
            more_follows = more_follows || key.units[later].enabled;
        if (key.units[u].enabled)
            s += unit_source(key.units[u], u, more_follows);
    }
    if (key.fog) {
        // u_fog: density, end, 1 / (end - start); the factor per fragment,
        // as the desktop driver has it.
        const char* factor = key.fog_mode == fog_linear ? "(u_fog.y - v_fog) * u_fog.z"
                             : key.fog_mode == fog_exp  ? "exp(-u_fog.x * v_fog)"
                                                        : "exp(-(u_fog.x * v_fog) * (u_fog.x * v_fog))";
        s += std::string("  float f = clamp(") + factor + ", 0.0, 1.0);\n";
        s += "  c.rgb = mix(u_fog_color.rgb, c.rgb, f);\n";
    }
    // Unblended, the frame's alpha is written as the 1 it holds: every
    // colour write is whole, with no mask to merge it with what was there.
    s += key.blend ? "  o_color = c;\n}\n" : "  o_color = vec4(c.rgb, 1.0);\n}\n";
    return s;
}

// Compiling and linking started; what they gave is asked only at first use
// (program_finish), so that a driver that builds programs on threads of its
// own (a browser's) builds the warmed ones side by side.
void program_start(const Key& key, LayerProgram* out) {
    *out = LayerProgram{};
    std::memset(out->values, 0xff, sizeof out->values);  // NaN: no value given yet
    out->reads = key_reads(key);
    const std::string sources[2] = {vertex_source(key), fragment_source(key)};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    out->program = es.CreateProgram();
    for (int i = 0; i < 2; ++i) {
        GLuint shader = es.CreateShader(kinds[i]);
        const char* text = sources[i].c_str();
        es.ShaderSource(shader, 1, &text, nullptr);
        es.CompileShader(shader);
        es.AttachShader(out->program, shader);
        es.DeleteShader(shader);  // goes with the program
    }
    es.LinkProgram(out->program);
}

bool program_finish(LayerProgram* p) {
    GLint ok = 0;
    es.GetProgramiv(p->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        es.GetProgramInfoLog(p->program, sizeof log, nullptr, log);
        std::fprintf(stderr, "gles layer: a program does not build: %s\n", log);
        es.DeleteProgram(p->program);
        p->program = 0;
        return false;
    }
    for (int i = 0; i < uniform_count; ++i)
        p->locations[i] = es.GetUniformLocation(p->program, uniform_names[i]);
    es_program(p->program);
    for (int u = 0; u < layer_units; ++u)
        if (p->locations[u_sampler0 + u] >= 0)
            es.Uniform1i(p->locations[u_sampler0 + u], u);
    p->ready = true;
    return true;
}

// The inverse transpose of the modelview's upper 3x3, which carries normals.
void normal_matrix(const Mat4& mv, float out[9]) {
    auto a = [&](int row, int column) { return mv.m[column * 4 + row]; };
    float cofactor[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            cofactor[r][c] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
        }
    float det = a(0, 0) * cofactor[0][0] + a(0, 1) * cofactor[0][1] + a(0, 2) * cofactor[0][2];
    float scale = det != 0 ? 1 / det : 0;
    // (A^-1)^T = cofactor / det; stored column-major.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[c * 3 + r] = cofactor[r][c] * scale;
}

// Uniform `u` given `value` when the program reads it and it changed.
bool uniform_changed(LayerProgram& p, int u, const float* value) {
    if (p.locations[u] < 0)
        return false;
    float* last = p.values + uniform_offset(u);
    const std::size_t bytes = uniform_floats[u] * sizeof(float);
    if (std::memcmp(last, value, bytes) == 0)
        return false;
    std::memcpy(last, value, bytes);
    return true;
}

void matrix_load(LayerProgram& p, int u, const Mat4& m) {
    if (uniform_changed(p, u, m.m))
        es.UniformMatrix4fv(p.locations[u], 1, GL_FALSE, m.m);
}

void vectors_load(LayerProgram& p, int u, const float* values) {
    if (uniform_changed(p, u, values))
        es.Uniform4fv(p.locations[u], uniform_floats[u] / 4, values);
}

void lighting_load(LayerProgram& p) {
    const ServerState& s = layer.s;
    float lights[4][layer_lights * 4];
    for (int i = 0; i < layer_lights; ++i)
        for (int c = 0; c < 4; ++c) {
            lights[0][i * 4 + c] = s.lights[i].position[c];
            lights[1][i * 4 + c] = s.lights[i].ambient[c];
            lights[2][i * 4 + c] = s.lights[i].diffuse[c];
            lights[3][i * 4 + c] = s.lights[i].specular[c];
        }
    for (int k = 0; k < 4; ++k)
        vectors_load(p, u_light_position + k, lights[k]);
    const MaterialState& m = s.material;
    float material[16];
    for (int c = 0; c < 4; ++c) {
        material[c] = m.ambient[c];
        material[4 + c] = m.diffuse[c];
        material[8 + c] = m.specular[c];
        material[12 + c] = m.emission[c];
    }
    vectors_load(p, u_material, material);
    if (uniform_changed(p, u_shininess, &m.shininess))
        es.Uniform1fv(p.locations[u_shininess], 1, &m.shininess);
    vectors_load(p, u_model_ambient, s.model_ambient);
}

void uniforms_load(LayerProgram& p) {
    const ServerState& s = layer.s;
    const Mat4& modelview = layer.modelview.items.back();
    if (uniform_changed(p, u_modelview, modelview.m)) {
        es.UniformMatrix4fv(p.locations[u_modelview], 1, GL_FALSE, modelview.m);
        if (p.locations[u_normal_matrix] >= 0) {
            float normals[9];
            normal_matrix(modelview, normals);
            es.UniformMatrix3fv(p.locations[u_normal_matrix], 1, GL_FALSE, normals);
        }
    }
    matrix_load(p, u_projection, layer.projection.items.back());
    matrix_load(p, u_texture_matrix0, layer.texture[0].items.back());
    matrix_load(p, u_texture_matrix1, layer.texture[1].items.back());
    if (p.locations[u_light_position] >= 0 || p.locations[u_material] >= 0)
        lighting_load(p);
    if (p.locations[u_fog] >= 0) {
        const float fog[4] = {s.fog_density, s.fog_end, 1 / (s.fog_end - s.fog_start), 0};
        vectors_load(p, u_fog, fog);
    }
    vectors_load(p, u_fog_color, s.fog_color);
}

// The program for `bits`, started if it is new.
LayerProgram& program_for(uint64_t bits) {
    auto [found, made] = layer.programs.try_emplace(bits);
    if (made) {
        program_start(key_unpack(bits), &found->second);
        ++programs_built;
    }
    return found->second;
}

}  // namespace

unsigned layer_program_use() {
    const Key key = key_make();
    LayerProgram& p = program_for(key_pack(key));
    if (!p.program || (!p.ready && !program_finish(&p)))
        return 0;
    es_program(p.program);
    uniforms_load(p);
    for (int u = 0; u < layer_units; ++u)
        if (key.units[u].enabled)
            es_texture_bind(u, layer_texture(layer.s.units[u].bound)->es_name);
    return p.reads;
}

uint64_t layer_programs_built() {
    return programs_built;
}

bool layer_programs_warm(std::size_t count) {
    // The states the program gave ahead (plat_gl_warm_up), as packed keys
    // (key_pack): built while its first picture is up, not in its first frames.
    const GlWarmUpList list = gl_warm_up_list();
    for (; count > 0 && layer.warmed < list.count; --count)
        program_for(list.states[layer.warmed++]);
    return layer.warmed < list.count;
}
