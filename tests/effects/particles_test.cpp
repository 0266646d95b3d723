#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/particles.h"
#include "tests/support/gl_fixture.h"

namespace {

constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba white{255, 255, 255, 255};

// One pixel per world unit, the origin at the frame's centre, z from -1 to 1.
class Particles : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        glMatrixMode(GL_PROJECTION);
        glOrtho(-320, 320, -240, 240, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        test_gl_clear(1, 1, 1);
    }
};

}  // namespace

TEST_F(Particles, WhiteTexelsCutBlackAndTheTopRowStaysOnTopForAnyCamera) {
    // Top row white (cuts to black), bottom row black (leaves the frame).
    GLuint texture = test_gl_texture(1, 2, {white, black});
    const float point[3] = {0, 0, 0};
    for (float roll : {0.0f, 90.0f, 180.0f}) {
        SCOPED_TRACE(roll);
        test_gl_clear(1, 1, 1);
        glLoadIdentity();
        glRotatef(roll, 0, 0, 1);
        particles_draw(point, 1, static_cast<int>(texture), 100);
        // A billboard turns with the camera: on screen it is always upright.
        EXPECT_EQ(test_gl_read_pixel(320, 240 + 40), black) << "top half";
        EXPECT_EQ(test_gl_read_pixel(320, 240 - 40), white) << "bottom half";
        EXPECT_EQ(test_gl_read_pixel(320, 240 + 60), white) << "outside the sprite";
        EXPECT_EQ(test_gl_read_pixel(320 + 60, 240 + 40), white) << "outside the sprite";
    }
    glDeleteTextures(1, &texture);
}

TEST_F(Particles, SpritesAreSquaresOfTheGivenEdgeAroundTheirPoints) {
    GLuint texture = test_gl_texture_fill(1, 1, white);
    const float points[6] = {-100, 50, 0, 150, -80, 0.5f};
    particles_draw(points, 2, static_cast<int>(texture), 40);
    std::vector<Rgba> frame = test_gl_read_region(0, 0, 640, 480);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), black), 2 * 40 * 40);
    EXPECT_EQ(test_gl_read_pixel(320 - 100, 240 + 50), black);
    EXPECT_EQ(test_gl_read_pixel(320 + 150, 240 - 80), black);
    glDeleteTextures(1, &texture);
}

TEST_F(Particles, HiddenByNearerDepthButNeverWritingDepth) {
    GLuint texture = test_gl_texture_fill(1, 1, white);
    const float points[6] = {-100, 0, 0, 100, 0, 0};
    // The right half of the depth buffer is nearer than the sprites.
    glEnable(GL_SCISSOR_TEST);
    glScissor(320, 0, 320, 480);
    glClearDepth(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1);
    glDisable(GL_SCISSOR_TEST);
    particles_draw(points, 2, static_cast<int>(texture), 40);
    EXPECT_EQ(test_gl_read_pixel(220, 240), black);
    EXPECT_EQ(test_gl_read_pixel(420, 240), white) << "drawn in front of nearer geometry";
    // OpenGL ES cannot read the frame's depth: what the sprites left there
    // shows in a square drawn at their depth, which only a cleared depth lets through.
    if (!TUSSE_GL_LAYER) {
        float depth = 0;
        glReadPixels(220, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_EQ(depth, 1.0f) << "sprites wrote depth";
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glColor4f(1, 0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-110, -10, 0);
    glVertex3f(-90, -10, 0);
    glVertex3f(-90, 10, 0);
    glVertex3f(-110, 10, 0);
    glEnd();
    glPopAttrib();
    EXPECT_EQ(test_gl_read_pixel(220, 240), (Rgba{255, 0, 0, 255})) << "sprites wrote depth";
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION_EXT, &equation);
    EXPECT_EQ(equation, GL_FUNC_ADD_EXT);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glDeleteTextures(1, &texture);
}

TEST_F(Particles, NoPointsDrawNothing) {
    GLuint texture = test_gl_texture_fill(1, 1, white);
    const float point[3] = {0, 0, 0};
    particles_draw(point, 0, static_cast<int>(texture), 100);
    std::vector<Rgba> frame = test_gl_read_region(0, 0, 640, 480);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), white), 640 * 480);
    glDeleteTextures(1, &texture);
}
