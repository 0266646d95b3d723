// GLSL ES 3.00 programs written for the fixed-function state that draws,
// one per state key, and the uniforms that feed them.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

enum Uniform {
    u_modelview, u_projection, u_normal_matrix, u_texture_matrix0, u_texture_matrix1, u_light_position,
    u_light_ambient, u_light_diffuse, u_light_specular, u_material, u_shininess, u_model_ambient, u_fog,
    u_fog_color, u_sampler0, u_sampler1, uniform_count
};
const char* const uniform_names[uniform_count] = {
    "u_modelview", "u_projection", "u_normal_matrix", "u_texture_matrix0", "u_texture_matrix1",
    "u_light_position", "u_light_ambient", "u_light_diffuse", "u_light_specular", "u_material", "u_shininess",
    "u_model_ambient", "u_fog", "u_fog_color", "u_sampler0", "u_sampler1"};

// What one texture unit does, as the program needs to know it.
enum Gen : unsigned { gen_off, gen_sphere, gen_eye, gen_object };

struct UnitKey {
    bool enabled, has_alpha, clamp_s, clamp_t;
    unsigned gen_s, gen_t;  // Gen
    GLenum env_mode, combine_rgb, combine_alpha;
};

struct Key {
    bool lighting, color_material, normalize, fog;
    unsigned lights;
    GLenum fog_mode;
    UnitKey units[layer_units];
};

unsigned small(GLenum e) {
    switch (e) {
    case GL_MODULATE: return 0;
    case GL_REPLACE: return 1;
    case GL_ADD: return 2;
    case GL_DECAL: return 3;
    case GL_COMBINE: return 4;
    case GL_ADD_SIGNED: return 5;
    case GL_SUBTRACT: return 6;
    case GL_LINEAR: return 0;
    case GL_EXP: return 1;
    default: return 2;  // GL_EXP2
    }
}

// GL_CLAMP's border shows only where filtering reaches past the edge.
bool clamps(GLint wrap, const TextureParams& t) {
    return wrap == GL_CLAMP && (t.mag_filter == GL_LINEAR || t.min_filter != GL_NEAREST);
}

unsigned gen_kind(GLenum mode) {
    return mode == GL_SPHERE_MAP ? gen_sphere : mode == GL_EYE_LINEAR ? gen_eye : gen_object;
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
    key.fog_mode = s.fog ? s.fog_mode : GL_LINEAR;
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
        k.env_mode = unit.env_mode;
        k.combine_rgb = unit.env_mode == GL_COMBINE ? unit.combine_rgb : GL_MODULATE;
        k.combine_alpha = unit.env_mode == GL_COMBINE ? unit.combine_alpha : GL_MODULATE;
    }
    return key;
}

uint64_t key_bits(const Key& key) {
    uint64_t bits = key.lighting | key.color_material << 1 | key.normalize << 2 | key.fog << 3 |
                    uint64_t{small(key.fog_mode)} << 4 | uint64_t{key.lights} << 6;
    for (int u = 0; u < layer_units; ++u) {
        const UnitKey& k = key.units[u];
        uint64_t unit = k.enabled | k.has_alpha << 1 | k.clamp_s << 2 | k.clamp_t << 3 | uint64_t{k.gen_s} << 4 |
                        uint64_t{k.gen_t} << 6 | uint64_t{small(k.env_mode)} << 8 |
                        uint64_t{small(k.combine_rgb)} << 11 | uint64_t{small(k.combine_alpha)} << 14;
        bits |= unit << (14 + 17 * u);
    }
    return bits;
}

std::string vertex_source(const Key& key) {
    std::string s =
        "#version 300 es\nprecision highp float;\n"
        "layout(location = 0) in vec4 a_position;\nlayout(location = 1) in vec4 a_color;\n"
        "layout(location = 2) in vec3 a_normal;\nlayout(location = 3) in vec4 a_texcoord0;\n"
        "layout(location = 4) in vec4 a_texcoord1;\n"
        "uniform mat4 u_modelview, u_projection, u_texture_matrix0, u_texture_matrix1;\n"
        "uniform mat3 u_normal_matrix;\n"
        "uniform vec4 u_light_position[8], u_light_ambient[8], u_light_diffuse[8], u_light_specular[8];\n"
        "uniform vec4 u_material[4];\nuniform float u_shininess;\nuniform vec4 u_model_ambient;\n"
        "out vec4 v_color, v_texcoord0, v_texcoord1;\nout float v_fog;\n"
        "void main() {\n"
        "  vec4 eye = u_modelview * a_position;\n  gl_Position = u_projection * eye;\n"
        "  vec3 n = u_normal_matrix * a_normal;\n";
    if (key.normalize)
        s += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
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
        s += "  v_color = a_color;\n";
    }
    bool sphere = false;
    for (const UnitKey& k : key.units)
        sphere = sphere || k.gen_s == gen_sphere || k.gen_t == gen_sphere;
    if (sphere)
        s += "  vec3 u = normalize(eye.xyz);\n  vec3 r = u - 2.0 * n * dot(n, u);\n"
             "  float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));\n"
             "  vec2 sphere = r.xy / m + 0.5;\n";
    for (int u = 0; u < layer_units; ++u) {
        std::string n = std::to_string(u);
        s += "  vec4 t" + n + " = a_texcoord" + n + ";\n";
        if (key.units[u].gen_s != gen_off)
            s += "  t" + n + ".s = " + generated(key.units[u].gen_s, "s", "x") + ";\n";
        if (key.units[u].gen_t != gen_off)
            s += "  t" + n + ".t = " + generated(key.units[u].gen_t, "t", "y") + ";\n";
        s += "  v_texcoord" + n + " = u_texture_matrix" + n + " * t" + n + ";\n";
    }
    // The desktop driver's fog distance: the eye-space depth, made positive.
    s += "  v_fog = abs(eye.z);\n}\n";
    return s;
}

std::string combine(GLenum op, const std::string& a0, const std::string& a1) {
    switch (op) {
    case GL_REPLACE: return a0;
    case GL_ADD: return a0 + " + " + a1;
    case GL_ADD_SIGNED: return a0 + " + " + a1 + " - 0.5";
    case GL_SUBTRACT: return a0 + " - " + a1;
    default: return a0 + " * " + a1;
    }
}

// c = what the unit passes on, from the unit's texel t and the colour before it.
std::string unit_source(const UnitKey& k, int unit) {
    std::string n = std::to_string(unit);
    std::string s = "  {\n    vec2 st = v_texcoord" + n + ".xy / v_texcoord" + n + ".w;\n";
    if (k.clamp_s || k.clamp_t) {
        // GL_CLAMP: the coordinate clamped to [0, 1]; linear filtering there
        // weighs in a transparent black border ES does not have.
        s += "    vec2 size = vec2(textureSize(u_sampler" + n + ", 0));\n    float w = 1.0;\n";
        const char* axes[2] = {"x", "y"};
        for (int a = 0; a < 2; ++a) {
            if (!(a == 0 ? k.clamp_s : k.clamp_t))
                continue;
            std::string x = std::string("st.") + axes[a], size = std::string("size.") + axes[a];
            s += "    " + x + " = clamp(" + x + ", 0.0, 1.0);\n";
            s += "    w *= clamp(" + x + " * " + size + " + 0.5, 0.0, 1.0) * clamp(" + size + " + 0.5 - " + x +
                 " * " + size + ", 0.0, 1.0);\n";
        }
        s += "    vec4 t = texture(u_sampler" + n + ", st);\n";
        s += k.has_alpha ? "    t *= w;\n" : "    t.rgb *= w;\n";
    } else {
        s += "    vec4 t = texture(u_sampler" + n + ", st);\n";
    }
    std::string alpha_keep = k.has_alpha ? "c.a * t.a" : "c.a";
    switch (k.env_mode) {
    case GL_REPLACE:
        s += "    c = vec4(t.rgb, " + std::string(k.has_alpha ? "t.a" : "c.a") + ");\n";
        break;
    case GL_ADD:
        s += "    c = vec4(c.rgb + t.rgb, " + alpha_keep + ");\n";
        break;
    case GL_DECAL:
        s += "    c = vec4(mix(c.rgb, t.rgb, " + std::string(k.has_alpha ? "t.a" : "1.0") + "), c.a);\n";
        break;
    case GL_COMBINE:
        s += "    c = vec4(" + combine(k.combine_rgb, "t.rgb", "c.rgb") + ", " +
             combine(k.combine_alpha, "t.a", "c.a") + ");\n";
        break;
    default:
        s += "    c = c * t;\n";
    }
    s += "    c = clamp(c, 0.0, 1.0);\n  }\n";
    return s;
}

std::string fragment_source(const Key& key) {
    std::string s =
        "#version 300 es\nprecision highp float;\n"
        "in vec4 v_color, v_texcoord0, v_texcoord1;\nin float v_fog;\n"
        "uniform sampler2D u_sampler0, u_sampler1;\nuniform vec4 u_fog, u_fog_color;\n"
        "out vec4 o_color;\nvoid main() {\n  vec4 c = v_color;\n";
    for (int u = 0; u < layer_units; ++u)
        if (key.units[u].enabled)
            s += unit_source(key.units[u], u);
    if (key.fog) {
        // u_fog: density, start, end; the factor per fragment, as the desktop driver has it.
        const char* factor = key.fog_mode == GL_LINEAR ? "(u_fog.z - v_fog) / (u_fog.z - u_fog.y)"
                             : key.fog_mode == GL_EXP  ? "exp(-u_fog.x * v_fog)"
                                                       : "exp(-(u_fog.x * v_fog) * (u_fog.x * v_fog))";
        s += std::string("  float f = clamp(") + factor + ", 0.0, 1.0);\n";
        s += "  c.rgb = mix(u_fog_color.rgb, c.rgb, f);\n";
    }
    s += "  o_color = clamp(c, 0.0, 1.0);\n}\n";
    return s;
}

GLuint shader_compile(GLenum kind, const std::string& source) {
    GLuint shader = es.CreateShader(kind);
    const char* text = source.c_str();
    es.ShaderSource(shader, 1, &text, nullptr);
    es.CompileShader(shader);
    GLint ok = 0;
    es.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        es.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "gles layer: shader does not compile: %s\n", log);
        es.DeleteShader(shader);
        return 0;
    }
    return shader;
}

bool program_build(const Key& key, LayerProgram* out) {
    GLuint vertex = shader_compile(GL_VERTEX_SHADER, vertex_source(key));
    GLuint fragment = shader_compile(GL_FRAGMENT_SHADER, fragment_source(key));
    if (!vertex || !fragment)
        return false;
    out->program = es.CreateProgram();
    es.AttachShader(out->program, vertex);
    es.AttachShader(out->program, fragment);
    es.LinkProgram(out->program);
    es.DeleteShader(vertex);
    es.DeleteShader(fragment);
    GLint ok = 0;
    es.GetProgramiv(out->program, GL_LINK_STATUS, &ok);
    if (!ok)
        return false;
    for (int i = 0; i < uniform_count; ++i)
        out->locations[i] = es.GetUniformLocation(out->program, uniform_names[i]);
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

void uniforms_load(const LayerProgram& p) {
    const ServerState& s = layer.s;
    const GLint* at = p.locations;
    es.UniformMatrix4fv(at[u_modelview], 1, GL_FALSE, layer.modelview.items.back().m);
    es.UniformMatrix4fv(at[u_projection], 1, GL_FALSE, layer.projection.items.back().m);
    es.UniformMatrix4fv(at[u_texture_matrix0], 1, GL_FALSE, layer.texture[0].items.back().m);
    es.UniformMatrix4fv(at[u_texture_matrix1], 1, GL_FALSE, layer.texture[1].items.back().m);
    float normals[9];
    normal_matrix(layer.modelview.items.back(), normals);
    es.UniformMatrix3fv(at[u_normal_matrix], 1, GL_FALSE, normals);
    float lights[4][layer_lights * 4];
    for (int i = 0; i < layer_lights; ++i)
        for (int c = 0; c < 4; ++c) {
            lights[0][i * 4 + c] = s.lights[i].position[c];
            lights[1][i * 4 + c] = s.lights[i].ambient[c];
            lights[2][i * 4 + c] = s.lights[i].diffuse[c];
            lights[3][i * 4 + c] = s.lights[i].specular[c];
        }
    for (int k = 0; k < 4; ++k)
        es.Uniform4fv(at[u_light_position + k], layer_lights, lights[k]);
    const MaterialState& m = s.material;
    float material[16];
    for (int c = 0; c < 4; ++c) {
        material[c] = m.ambient[c];
        material[4 + c] = m.diffuse[c];
        material[8 + c] = m.specular[c];
        material[12 + c] = m.emission[c];
    }
    es.Uniform4fv(at[u_material], 4, material);
    es.Uniform1fv(at[u_shininess], 1, &m.shininess);
    es.Uniform4fv(at[u_model_ambient], 1, s.model_ambient);
    const float fog[4] = {s.fog_density, s.fog_start, s.fog_end, 0};
    es.Uniform4fv(at[u_fog], 1, fog);
    es.Uniform4fv(at[u_fog_color], 1, s.fog_color);
    es.Uniform1i(at[u_sampler0], 0);
    es.Uniform1i(at[u_sampler1], 1);
}

}  // namespace

bool layer_program_use() {
    Key key = key_make();
    uint64_t bits = key_bits(key);
    auto found = layer.programs.find(bits);
    if (found == layer.programs.end()) {
        LayerProgram program{};
        if (!program_build(key, &program))
            program.program = 0;
        found = layer.programs.emplace(bits, program).first;
    }
    if (!found->second.program)
        return false;
    es.UseProgram(found->second.program);
    uniforms_load(found->second);
    return true;
}
