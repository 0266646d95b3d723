// The drawings. Each starts from GL's defaults (the runner pushes and pops
// every attribute and matrix around it) on a grey frame.
#include "tests/gles/cases.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <cmath>

#include "platform/window.h"

namespace {

struct CaseGl {
    PFNGLACTIVETEXTUREARBPROC active_texture;
    PFNGLBLENDEQUATIONEXTPROC blend_equation;
    GLuint picture, small, environment, target;
    std::vector<float> positions, normals, texcoords;
    std::vector<GLuint> indices;
};
CaseGl gl;

// A picture of `width` x `height` BGRA texels with edges, gradients and
// hard colour changes, so filtering and scaling show.
std::vector<uint8_t> pattern(int width, int height, int seed) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
            t[0] = static_cast<uint8_t>((x * 255) / (width - 1));
            t[1] = static_cast<uint8_t>(((x / 8 + y / 8 + seed) % 2) ? 220 : 30);
            t[2] = static_cast<uint8_t>((y * 255) / (height - 1));
            t[3] = static_cast<uint8_t>(255 - (x + y) % 256);
        }
    return texels;
}

GLuint mipmapped(int width, int height, int seed) {
    GLuint texture;
    std::vector<uint8_t> texels = pattern(width, height, seed);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

void sphere_make(int rings, int segments) {
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            float theta = static_cast<float>(M_PI) * r / rings, phi = 2 * static_cast<float>(M_PI) * s / segments;
            float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            for (float v : n) {
                gl.normals.push_back(v);
                gl.positions.push_back(0.8f * v);
            }
            gl.texcoords.push_back(2.0f * s / segments);
            gl.texcoords.push_back(1.0f * r / rings);
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            GLuint a = r * (segments + 1) + s, b = a + segments + 1;
            for (GLuint i : {a, a + 1, b, a + 1, b + 1, b})
                gl.indices.push_back(i);
        }
}

void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

void ortho() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void perspective_view(float angle) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(90.0, 1.0, 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0.0, 0.8, 2.2, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glRotatef(angle, 1, 1, 0.3f);
}

void sphere_draw() {
    glVertexPointer(3, GL_FLOAT, 0, gl.positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glNormalPointer(GL_FLOAT, 0, gl.normals.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, gl.texcoords.data());
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(gl.indices.size()), GL_UNSIGNED_INT, gl.indices.data());
}

void light_and_material(bool two_lights) {
    const GLfloat position[4] = {1.5f, 1.0f, 2.0f, 1.0f};
    const GLfloat ambient[4] = {0.3f, 0.2f, 0.1f, 1}, diffuse[4] = {0.8f, 0.6f, 0.4f, 1},
                  specular[4] = {0.9f, 0.9f, 0.9f, 0.5f};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glEnable(GL_LIGHT0);
    if (two_lights) {
        const GLfloat other[4] = {-2, 0, 1, 1};
        glLightfv(GL_LIGHT1, GL_POSITION, other);
        glEnable(GL_LIGHT1);
    }
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void flat_blended(GLenum destination) {
    ortho();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, destination);
    glColor4f(0.9f, 0.3f, 0.1f, 0.6f);
    quad(-0.8f, -0.6f, 0.5f, 0.7f, 0, 0, 1, 1);
    glColor4f(0.1f, 0.5f, 0.9f, 0.4f);
    quad(-0.3f, -0.9f, 0.9f, 0.2f, 0, 0, 1, 1);
}

void picture_overlay(int texture, float s1, float t1) {
    ortho();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 0.8f, 0.6f, 1);
    quad(-0.9f, -0.9f, 0.9f, 0.9f, 0, 0, s1, t1);
}

void case_fade() { flat_blended(GL_ONE_MINUS_SRC_ALPHA); }
void case_flash() { flat_blended(GL_ONE); }
void case_picture_minified() {
    glViewport(0, 0, 48, 40);
    picture_overlay(static_cast<int>(gl.picture), 1, 1);
}
void case_picture_magnified() { picture_overlay(static_cast<int>(gl.picture), 0.3f, 0.25f); }
void case_repeat_wrap() { picture_overlay(static_cast<int>(gl.environment), 2.5f, 3.0f); }

void case_clamp_border() {
    glBindTexture(GL_TEXTURE_2D, gl.small);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    ortho();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    quad(-0.9f, -0.9f, 0.9f, 0.9f, -0.2f, -0.1f, 1.1f, 1.2f);
}

void case_subtract_picture() {
    gl.blend_equation(GL_FUNC_REVERSE_SUBTRACT_EXT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    picture_overlay(static_cast<int>(gl.picture), 1, 1);
}

void case_min_max() {
    glEnable(GL_BLEND);
    gl.blend_equation(GL_MIN_EXT);
    flat_blended(GL_ONE);
    gl.blend_equation(GL_MAX_EXT);
    glColor4f(0.2f, 0.9f, 0.2f, 1);
    quad(-0.2f, -0.2f, 0.2f, 0.9f, 0, 0, 1, 1);
}

void case_particles_exp2_fog() {
    glFogi(GL_FOG_MODE, GL_EXP2);
    const GLfloat black[4] = {0, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, black);
    glFogf(GL_FOG_DENSITY, 0.5f);
    glEnable(GL_FOG);
    perspective_view(0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    gl.blend_equation(GL_FUNC_REVERSE_SUBTRACT_EXT);
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, gl.environment);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int i = 0; i < 12; ++i) {
        float x = -1.2f + 0.2f * i, z = -0.3f * i + 1.0f, y = 0.1f * (i % 3);
        glTexCoord2f(0, 1);
        glVertex3f(x - 0.3f, y - 0.3f, z);
        glTexCoord2f(1, 1);
        glVertex3f(x + 0.3f, y - 0.3f, z);
        glTexCoord2f(1, 0);
        glVertex3f(x + 0.3f, y + 0.3f, z);
        glTexCoord2f(0, 0);
        glVertex3f(x - 0.3f, y + 0.3f, z);
    }
    glEnd();
    glDepthMask(GL_TRUE);
}

void case_lit_linear_fog() {
    glFogi(GL_FOG_MODE, GL_LINEAR);
    const GLfloat black[4] = {0, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, black);
    glFogf(GL_FOG_START, 1.0f);
    glFogf(GL_FOG_END, 2.6f);
    glEnable(GL_FOG);
    perspective_view(30);
    light_and_material(false);
    sphere_draw();
}

void case_lit_two_lights_textured() {
    perspective_view(75);
    light_and_material(true);
    glBindTexture(GL_TEXTURE_2D, gl.picture);
    glEnable(GL_TEXTURE_2D);
    sphere_draw();
}

// Unit 1 with a sphere-mapped environment in `mode`, as materials set it.
void environment_on_unit1(GLenum mode) {
    gl.active_texture(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, gl.environment);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
    if (mode == GL_COMBINE_ARB)
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_2D);
    gl.active_texture(GL_TEXTURE0_ARB);
}

// The material with both textures: the base modulated, the environment
// added by unit 1's combiner.
void case_base_and_environment() {
    perspective_view(140);
    light_and_material(false);
    glBindTexture(GL_TEXTURE_2D, gl.picture);
    glEnable(GL_TEXTURE_2D);
    environment_on_unit1(GL_COMBINE_ARB);
    sphere_draw();
}

// No base texture: unit 1's environment modulates the lit colour.
void case_environment_only() {
    perspective_view(200);
    light_and_material(false);
    environment_on_unit1(GL_MODULATE);
    sphere_draw();
}

void case_color_material() {
    perspective_view(10);
    light_and_material(false);
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0.2f, 0.9f, 0.5f, 1);
    sphere_draw();
}

// glMaterial while the colour is tracked: the driver keeps the tracked
// ambient and diffuse, also after tracking stops (the object scenes rely on it).
void case_material_while_tracking() {
    perspective_view(10);
    light_and_material(false);
    glEnable(GL_COLOR_MATERIAL);
    glColor4f(0.9f, 0.9f, 1, 0.5f);
    const GLfloat red[4] = {1, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, red);
    glDisable(GL_COLOR_MATERIAL);
    glColor4f(0, 0, 1, 1);
    sphere_draw();
}

// The frame's corner copied into a texture that rebuilds its mipmaps, then
// one level shown by raising the base level, as the glow does.
void case_copy_and_mip_level() {
    case_lit_two_lights_textured();
    glBindTexture(GL_TEXTURE_2D, gl.target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glColor4f(1, 1, 1, 1);
    picture_overlay(static_cast<int>(gl.target), 1, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

// The feedback zoom: a copy drawn back turned and shrunk, clamped, blended.
void case_feedback() {
    picture_overlay(static_cast<int>(gl.picture), 1, 1);
    glBindTexture(GL_TEXTURE_2D, gl.small);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.7f);
    for (int pass = 0; pass < 3; ++pass) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 32, 8, 8);
        glBegin(GL_QUADS);
        const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        for (int i = 0; i < 4; ++i) {
            float x = corners[2 * i], y = corners[2 * i + 1], c = std::cos(0.3f), s = std::sin(0.3f);
            glTexCoord2f(0.5f + 0.6f * (x * c - y * s), 0.5f + 0.6f * (x * s + y * c));
            glVertex2f(x, y);
        }
        glEnd();
    }
}

// GLU's levels, each drawn texel for texel: they must equal the driver's.
void mip_levels_of(GLuint texture, int top_size) {
    ortho();
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    int x = 0;
    for (int level = 1, size = top_size / 2; size >= 1 && x + size <= case_size; ++level, size /= 2) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
        glViewport(x, 0, size, size);
        quad(-1, -1, 1, 1, 0, 0, 1, 1);
        x += size;
    }
    glViewport(0, 64, 128, 64);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    quad(-1, -1, 1, 1, 0, 0, 1, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void case_glu_scaled_levels() { mip_levels_of(gl.picture, 128); }
void case_glu_halved_levels() { mip_levels_of(gl.environment, 64); }

}  // namespace

bool cases_prepare() {
    gl.active_texture = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(plat_gl_proc_address("glActiveTextureARB"));
    gl.blend_equation = reinterpret_cast<PFNGLBLENDEQUATIONEXTPROC>(plat_gl_proc_address("glBlendEquationEXT"));
    if (!gl.active_texture || !gl.blend_equation)
        return false;
    // 160 x 120 is no power of two: GLU scales it (to 128 x 128) before halving.
    gl.picture = mipmapped(160, 120, 0);
    gl.environment = mipmapped(64, 64, 1);
    std::vector<uint8_t> small = pattern(8, 8, 1);
    glGenTextures(1, &gl.small);
    glBindTexture(GL_TEXTURE_2D, gl.small);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<uint8_t> zeros(64 * 64 * 4);
    glGenTextures(1, &gl.target);
    glBindTexture(GL_TEXTURE_2D, gl.target);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    sphere_make(16, 24);
    return glGetError() == GL_NO_ERROR;
}

const std::vector<DrawCase>& draw_cases() {
    static const std::vector<DrawCase> cases = {
        {"fade", case_fade, false},
        {"flash", case_flash, false},
        {"picture_minified", case_picture_minified, false},
        {"picture_magnified", case_picture_magnified, false},
        {"repeat_wrap", case_repeat_wrap, false},
        {"clamp_border", case_clamp_border, false},
        {"subtract_picture", case_subtract_picture, false},
        {"min_max", case_min_max, false},
        {"particles_exp2_fog", case_particles_exp2_fog, false},
        {"lit_linear_fog", case_lit_linear_fog, false},
        {"lit_two_lights_textured", case_lit_two_lights_textured, false},
        {"base_and_environment", case_base_and_environment, false},
        {"environment_only", case_environment_only, false},
        {"color_material", case_color_material, false},
        {"material_while_tracking", case_material_while_tracking, false},
        {"copy_and_mip_level", case_copy_and_mip_level, false},
        {"feedback", case_feedback, false},
        {"glu_scaled_levels", case_glu_scaled_levels, true},
        {"glu_halved_levels", case_glu_halved_levels, true},
    };
    return cases;
}
