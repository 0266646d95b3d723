// A 640x480 GL context for tests: a window through the platform layer on
// SDL's offscreen driver (EGL + Mesa llvmpipe, no display needed), the
// show's extension entry points loaded, and pixel readback helpers.
//
//     class OverlayTest : public GlTest {};
//     TEST_F(OverlayTest, FadeToBlack) {
//         test_gl_clear(1, 1, 1);
//         overlay_fade(1);
//         EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 0, 0, 255}));
//     }
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

constexpr int test_gl_width = 640;
constexpr int test_gl_height = 480;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
void PrintTo(const Rgba& colour, std::ostream* out);
// Each channel within `tolerance` of the other's.
bool rgba_near(Rgba a, Rgba b, int tolerance);

// Opens the window and context once per process (kept to the end) and makes
// the context current; true on success.
bool test_gl_open_context();
// test_gl_open_context, then the eleven entry points; true when all loaded.
bool test_gl_open();

// glClearColor + clear of colour and depth, over the whole back buffer.
void test_gl_clear(float r, float g, float b);
// Back-buffer pixels, (0, 0) at the lower left; the region's rows run bottom up.
Rgba test_gl_read_pixel(int x, int y);
std::vector<Rgba> test_gl_read_region(int x, int y, int width, int height);
// A texture of width x height texels given top row first, as pictures are
// loaded (row 0 at t = 0); nearest filtering and clamped edges, so every
// screen pixel shows one texel.
GLuint test_gl_texture(int width, int height, const std::vector<Rgba>& texels);
// A width x height texture of one colour.
GLuint test_gl_texture_fill(int width, int height, Rgba colour);

// Each test starts on a black 640x480 frame with identity matrices, the
// viewport on the whole frame, blending off and colour white; every attribute
// and matrix is saved around it, and the test fails if it leaves a GL error
// or an attribute or matrix stack deeper or shallower than it found it.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    GLint depths_[4] = {};
};
