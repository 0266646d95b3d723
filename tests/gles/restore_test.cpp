// A WebGL context can be lost and given back with none of the layer's ES
// objects in it. Here the loss is ES deleting them behind the layer's back;
// layer_context_restored must then draw the same frame as before.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <tuple>
#include <vector>

#include "display/gl_ext.h"
#include "platform/gles/es.h"
#include "platform/gles/layer.h"
#include "tests/support/gl_fixture.h"

namespace {

// The frame is read 639 pixels wide with a pack alignment of 8: its rows are
// padded to 2560 bytes only while ES still has the layer's pixel store.
constexpr int read_width = 639;
constexpr std::size_t read_row = 2560;

struct Scene {
    GLuint rgb, rgba, generated, levels, target, bound_only;
};

struct Frame {
    std::vector<GLubyte> pixels;
    std::vector<GLubyte> rgba_texels, level_texels;  // read back from the textures

    Rgba at(int x, int y) const {
        const GLubyte* p = pixels.data() + y * read_row + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    bool operator==(const Frame&) const = default;
};

std::vector<GLubyte> texels(int size, GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    std::vector<GLubyte> out(std::size_t(size) * size * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = r;
        out[i + 1] = g;
        out[i + 2] = b;
        out[i + 3] = a;
    }
    return out;
}

GLuint texture_new(GLuint name, GLint min_filter, GLint mag_filter) {
    if (name == 0)
        glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    return name;
}

void upload(GLint level, GLint internal_format, GLenum format, int size, const std::vector<GLubyte>& pixels) {
    glTexImage2D(GL_TEXTURE_2D, level, internal_format, size, size, 0, format, GL_UNSIGNED_BYTE,
                 pixels.empty() ? nullptr : pixels.data());
}

Scene scene_make(GLuint bound_only) {
    Scene s{};
    // RGB storage from pixels whose alpha is 0: it must still read alpha 1.
    s.rgb = texture_new(0, GL_NEAREST, GL_NEAREST);
    std::vector<GLubyte> rgb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            rgb.insert(rgb.end(), {GLubyte(60 * x), GLubyte(60 * y), 200, 0});
    upload(0, GL_RGB, GL_RGBA, 4, rgb);
    s.rgba = texture_new(0, GL_NEAREST, GL_NEAREST);
    std::vector<GLubyte> bgra;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bgra.insert(bgra.end(), {GLubyte(50 * x), GLubyte(50 * y), 255, GLubyte(255 - 60 * x)});
    upload(0, GL_RGBA, GL_BGRA, 4, bgra);
    // A red and blue checker whose levels are generated, then level 1 given
    // in green over the generated one, and generation turned off.
    s.generated = texture_new(0, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR);
    std::vector<GLubyte> checker;
    for (int i = 0; i < 64 * 64; ++i)
        checker.insert(checker.end(), {GLubyte((i + i / 64) % 2 ? 255 : 0), 0, GLubyte((i + i / 64) % 2 ? 0 : 255)});
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    upload(0, GL_RGB, GL_RGB, 64, checker);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_FALSE);
    upload(1, GL_RGB, GL_RGBA, 32, texels(32, 0, 255, 0, 255));
    // Every level uploaded: red, green, blue, yellow.
    s.levels = texture_new(0, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3);
    const GLubyte colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int level = 0; level < 4; ++level)
        upload(level, GL_RGBA, GL_RGBA, 8 >> level, texels(8 >> level, colours[level][0], colours[level][1],
                                                           colours[level][2], 255));
    // A render target: storage without pixels, filled by copies of the frame.
    s.target = texture_new(0, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    upload(0, GL_RGB, GL_RGB, 64, {});
    // A name GL 1.1 lets the show bind without generating it.
    s.bound_only = texture_new(bound_only, GL_NEAREST, GL_NEAREST);
    upload(0, GL_RGB, GL_RGBA, 2, {0, 90, 0, 255, 40, 40, 40, 255, 40, 40, 40, 255, 0, 90, 0, 255});
    glBindTexture(GL_TEXTURE_2D, 0);
    return s;
}

void rect(float x, float y, float size) {
    const GLfloat corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& c : corners) {
        glTexCoord2f(c[0], c[1]);
        gl_ext.glMultiTexCoord2fv(GL_TEXTURE1, c);
        glVertex2f(x + c[0] * size, y + c[1] * size);
    }
    glEnd();
}

void textured(GLuint name, float x, float y, float size) {
    glBindTexture(GL_TEXTURE_2D, name);
    rect(x, y, size);
}

// One frame, in pixels, each part by a program of its own; the bottom left
// 64x64 is copied into the render target, which is drawn above it.
void frame_draw(const Scene& s) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, test_gl_width, 0, test_gl_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    test_gl_clear(0.1f, 0.2f, 0.3f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    textured(s.rgb, 0, 0, 32);
    textured(s.rgba, 32, 0, 32);
    textured(s.bound_only, 0, 32, 32);
    glDisable(GL_BLEND);
    textured(s.generated, 64, 0, 32);
    textured(s.generated, 100, 0, 16);
    for (int level = 0; level < 4; ++level)
        textured(s.levels, 120.0f + 10 * level, 0, float(8 >> level));
    glBindTexture(GL_TEXTURE_2D, s.target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 64);
    textured(s.target, 0, 64, 128);
    textured(s.target, 160, 64, 16);
    // Two units: the second adds its texels.
    gl_ext.glActiveTextureARB(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s.bound_only);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    gl_ext.glActiveTextureARB(GL_TEXTURE0);
    textured(s.rgba, 200, 0, 64);
    glDisable(GL_TEXTURE_2D);
    gl_ext.glActiveTextureARB(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    gl_ext.glActiveTextureARB(GL_TEXTURE0);
    // Lit and fogged, untextured.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glNormal3f(0.36f, 0.48f, 0.8f);
    rect(300, 0, 64);
    glPopAttrib();
}

Frame frame_read(const Scene& s) {
    Frame frame;
    frame.pixels.assign(test_gl_height * read_row, 0xab);
    glReadPixels(0, 0, read_width, test_gl_height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    for (auto [name, level, size, out] : {std::tuple{s.rgba, 0, 4, &frame.rgba_texels},
                                          std::tuple{s.generated, 1, 32, &frame.level_texels}}) {
        out->assign(std::size_t(size) * size * 4, 0xab);
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return frame;
}

// What a lost context leaves: none of the layer's ES objects, and ES's state
// at its defaults (the layer's shadow of it no longer true).
void objects_lose() {
    for (auto& entry : layer.textures)
        es.DeleteTextures(1, &entry.second.es_name);
    es.UseProgram(0);  // a program in use is deleted only once it is not
    for (auto& entry : layer.programs)
        if (entry.second.program)
            es.DeleteProgram(entry.second.program);
    es.DeleteVertexArrays(1, &layer.draws.vao);
    const GLuint buffers[3] = {layer.draws.vertex_ring.buffer, layer.draws.index_ring.buffer,
                               layer.draws.quad_indices};
    es.DeleteBuffers(3, buffers);
    // Where a lost WebGL context ignores the draws that follow, this one
    // draws them: from an empty vertex array and index buffer, which take
    // no vertex from the test's memory (vertex array 0 would).
    GLuint empty_array = 0, empty_indices = 0;
    es.GenVertexArrays(1, &empty_array);
    es.BindVertexArray(empty_array);
    es.GenBuffers(1, &empty_indices);
    es.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, empty_indices);
    es.PixelStorei(GL_PACK_ALIGNMENT, 4);
    es.BlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    es.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST})
        es.Disable(cap);
    es.DepthMask(GL_TRUE);
    es.Viewport(0, 0, 1, 1);
    es.ActiveTexture(GL_TEXTURE0);
}

std::set<GLuint> es_textures() {
    std::set<GLuint> names;
    for (const auto& entry : layer.textures)
        names.insert(entry.second.es_name);
    return names;
}

class RestoreTest : public GlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestoreTest, TheSameFrameAfterTheObjectsAreLostAndRestored) {
    layer.webgl = GetParam();
    const Scene scene = scene_make(0x5eed);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    frame_draw(scene);
    const Frame before = frame_read(scene);
    // The scene shows what each texture holds.
    const struct {
        int x, y;
        Rgba colour;
        const char* what;
    } spots[] = {{4, 4, {0, 0, 200, 255}, "RGB texel, alpha read as 1"},
                 {28, 12, {180, 60, 200, 255}, "RGB texel"},
                 {36, 4, {255, 0, 0, 255}, "BGRA texel"},
                 {68, 4, {0, 255, 0, 255}, "level 1 uploaded over the generated one"},
                 {121, 1, {255, 0, 0, 255}, "level 0"},
                 {131, 1, {0, 255, 0, 255}, "level 1"},
                 {140, 0, {0, 0, 255, 255}, "level 2"},
                 {150, 0, {255, 255, 0, 255}, "level 3"},
                 {5, 69, {0, 0, 200, 255}, "render target's copy of the frame"}};
    for (const auto& spot : spots)
        EXPECT_EQ(before.at(spot.x, spot.y), spot.colour) << spot.what;
    EXPECT_TRUE(rgba_near(before.at(104, 4), {128, 0, 128, 255}, 2)) << "level 2 generated from the checker";

    objects_lose();
    frame_draw(scene);
    EXPECT_FALSE(frame_read(scene) == before) << "the loss did not reach what the layer draws with";
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }

    layer_context_restored();
    frame_draw(scene);
    EXPECT_TRUE(frame_read(scene) == before) << "after the restore";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    if (!layer.webgl) {
        // Nothing lost this time: the old objects are deleted, not leaked.
        const std::set<GLuint> old_textures = es_textures();
        layer_context_restored();
        frame_draw(scene);
        EXPECT_TRUE(frame_read(scene) == before) << "after a restore of a context that lost nothing";
        const std::set<GLuint> new_textures = es_textures();
        for (GLuint old : old_textures)
            EXPECT_TRUE(old == 0 || new_textures.count(old) || !es.IsTexture(old)) << old;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const GLuint names[] = {scene.rgb, scene.rgba, scene.generated, scene.levels, scene.target, scene.bound_only};
    glDeleteTextures(6, names);
    layer.webgl = false;
}

INSTANTIATE_TEST_SUITE_P(Contexts, RestoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WebGL" : "ES"; });

GLint texture_integer(GLenum pname, GLint level = -1) {
    GLint value = -1;
    if (level < 0)
        glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
    else
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &value);
    return value;
}

// A texture as GL makes it: default parameters, no levels.
void expect_new(GLuint name) {
    glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(texture_integer(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR) << name;
    EXPECT_EQ(texture_integer(GL_TEXTURE_WIDTH, 0), 0) << name;
}

// The show's names are the layer's: handed out only while not in use (a
// name bound without being generated is in use), and a deleted name that
// comes back, bound or generated, is a new texture.
TEST(TextureNames, HandedOutOnlyWhenNotInUseAndNewWhenReused) {
    ASSERT_TRUE(test_gl_open());
    GLuint first[3] = {};
    glGenTextures(3, first);
    const GLuint bound_only = *std::max_element(first, first + 3) + 1;
    glBindTexture(GL_TEXTURE_2D, bound_only);
    for (GLuint name : {first[0], first[1]}) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        upload(0, GL_RGBA, GL_RGBA, 2, texels(2, 255, 0, 0, 255));
    }
    glDeleteTextures(2, first);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "deleting the bound texture binds 0";
    const GLuint not_in_use[] = {0, first[1], 0xfffffff0u};
    glDeleteTextures(3, not_in_use);
    expect_new(first[0]);  // bound again without being generated: in use again

    std::vector<GLuint> more(64);
    glGenTextures(GLsizei(more.size()), more.data());
    std::set<GLuint> in_use = {first[0], first[2], bound_only};
    for (GLuint name : more) {
        EXPECT_NE(name, 0u);
        EXPECT_TRUE(in_use.insert(name).second) << name << " handed out while in use";
        expect_new(name);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (GLuint name : in_use)
        glDeleteTextures(1, &name);
}

}  // namespace
