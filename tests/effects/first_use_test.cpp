// What the effects do on their first use in a process: ctest runs each of
// these in a process of its own.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "effects/feedback.h"
#include "effects/particles.h"
#include "tests/support/gl_fixture.h"

class FirstUse : public GlTest {};

TEST_F(FirstUse, FeedbackBeforeInitReturnsMinusOneAndDrawsNothing) {
    GLuint source = test_gl_texture_fill(2, 2, Rgba{255, 255, 255, 255});
    glViewport(1, 2, 3, 4);
    GLint bound_before = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_before);
    EXPECT_EQ(feedback_zoom(0.3f, 0.3f, 0.2f, 0, static_cast<int>(source)), -1);
    GLint viewport[4], bound = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(bound, bound_before);
    std::vector<Rgba> frame = test_gl_read_region(0, 0, 640, 480);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), Rgba{0, 0, 0, 255}), 640 * 480);
    glDeleteTextures(1, &source);
}

TEST(FirstUseNoGl, ParticlesFollowTheClassicGeneratorFromStateOne) {
    constexpr float sentinel = 12345;
    std::array<float, 3> untouched{sentinel, sentinel, sentinel};
    particles_init(untouched.data(), 0, 200);
    particles_init(untouched.data(), -5, 200);
    EXPECT_EQ(untouched, (std::array<float, 3>{sentinel, sentinel, sentinel}));

    // The generator's first three results from state 1 are 41, 18467 and
    // 6334; the counts of 0 and less above must not have drawn any.
    std::vector<float> points(1024 * 3);
    particles_init(points.data(), 1024, 200);
    auto coordinate = [](int r) { return static_cast<float>(r % 32767 - 16383) * 200.0f * (1.0f / 32767.0f); };
    EXPECT_EQ(points[2], coordinate(41)) << "z of point 0";
    EXPECT_EQ(points[1], coordinate(18467)) << "y of point 0";
    EXPECT_EQ(points[0], coordinate(6334)) << "x of point 0";
    for (float v : points) {
        EXPECT_GT(v, -100.0f);
        EXPECT_LT(v, 100.0f);
    }
    // The cloud fills the cube rather than a line or a corner.
    auto [low, high] = std::minmax_element(points.begin(), points.end());
    EXPECT_LT(*low, -95.0f);
    EXPECT_GT(*high, 95.0f);
}
