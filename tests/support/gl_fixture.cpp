#include "tests/support/gl_fixture.h"

#include <cstdlib>

#include "tests/support/host.h"

#include "display/gl_ext.h"
#include "platform/window.h"

namespace {

struct TestGl {
    PlatWindow* window;
    PlatGlContext* context;
    bool tried;
    bool loaded;
};
// Left open until the process ends: closing would unload the driver, and
// the leak checker could no longer tell the driver's own leftovers from ours.
TestGl test_gl;

const GLenum stack_queries[4] = {GL_ATTRIB_STACK_DEPTH, GL_MODELVIEW_STACK_DEPTH, GL_PROJECTION_STACK_DEPTH,
                                 GL_TEXTURE_STACK_DEPTH};

}  // namespace

void PrintTo(const Rgba& colour, std::ostream* out) {
    *out << "rgba(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ", " << int(colour.a)
         << ")";
}

bool rgba_near(Rgba a, Rgba b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

bool test_gl_open_context() {
    if (test_gl.tried) {
        if (test_gl.context)
            plat_gl_make_current(test_gl.window, test_gl.context);
        return test_gl.context != nullptr;
    }
    test_gl.tried = true;
    host_headless(HostAsked::replaced);
    if (!plat_video_init())
        return false;
    PlatPixelFormat format{32, 24, 8, 0, true};
    test_gl.window = plat_window_create("tusse test", test_gl_width, test_gl_height, 1, &format);
    test_gl.context = plat_gl_context_create(test_gl.window);
    if (!test_gl.context)
        return false;
    plat_gl_make_current(test_gl.window, test_gl.context);
    return true;
}

bool test_gl_open() {
    if (!test_gl_open_context())
        return false;
    if (!test_gl.loaded)
        test_gl.loaded = gl_extensions_load();
    return test_gl.loaded;
}

void test_gl_clear(float r, float g, float b) {
    glClearColor(r, g, b, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

std::vector<Rgba> test_gl_read_region(int x, int y, int width, int height) {
    std::vector<Rgba> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Pixel storage is client state, which the fixture's attribute push does
    // not keep: put back what the test had.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    return pixels;
}

Rgba test_gl_read_pixel(int x, int y) {
    return test_gl_read_region(x, y, 1, 1)[0];
}

GLuint test_gl_texture(int width, int height, const std::vector<Rgba>& texels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    return texture;
}

GLuint test_gl_texture_fill(int width, int height, Rgba colour) {
    return test_gl_texture(width, height, std::vector<Rgba>(static_cast<size_t>(width) * height, colour));
}

void GlTest::SetUp() {
    ASSERT_TRUE(test_gl_open()) << "no 640x480 GL context on SDL's offscreen driver";
    while (glGetError() != GL_NO_ERROR) {
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    glViewport(0, 0, test_gl_width, test_gl_height);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    test_gl_clear(0, 0, 0);
    for (int i = 0; i < 4; ++i)
        glGetIntegerv(stack_queries[i], &depths_[i]);
}

void GlTest::TearDown() {
    if (!test_gl.loaded)
        return;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const char* names[4] = {"attribute", "modelview", "projection", "texture"};
    for (int i = 0; i < 4; ++i) {
        GLint depth = 0;
        glGetIntegerv(stack_queries[i], &depth);
        EXPECT_EQ(depth, depths_[i]) << names[i] << " stack left unbalanced";
    }
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW) << "matrix mode not restored";
    for (GLenum m : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(m);
        glPopMatrix();
    }
    glPopAttrib();
}
