#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "effects/feedback.h"
#include "effects/render_target.h"
#include "tests/effects/target.h"
#include "tests/support/gl_fixture.h"

namespace {

class FeedbackZoom : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        feedback_zoom_init(256, 256);
    }
};

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba white{255, 255, 255, 255};

}  // namespace

TEST_F(FeedbackZoom, StillZoomReproducesTheSourceWhateverTheAlpha) {
    // Source quadrants, t = 0 row first: red, green / blue, white.
    GLuint source = test_gl_texture(2, 2, {red, green, blue, white});
    for (float alpha : {0.0f, 0.2f, 1.0f}) {
        SCOPED_TRACE(alpha);
        int result = feedback_zoom(0, 0, alpha, 0, static_cast<int>(source));
        ASSERT_GE(result, 0);
        std::vector<Rgba> texels = texture_texels(static_cast<GLuint>(result));
        ASSERT_EQ(texels.size(), 256u * 256u);
        auto at = [&](int x, int y) { return texels[static_cast<size_t>(y) * 256 + x]; };
        EXPECT_TRUE(rgba_near(at(64, 64), red, 1));
        EXPECT_TRUE(rgba_near(at(192, 64), green, 1));
        EXPECT_TRUE(rgba_near(at(64, 192), blue, 1));
        EXPECT_TRUE(rgba_near(at(192, 192), white, 1));
    }
    glDeleteTextures(1, &source);
}

TEST_F(FeedbackZoom, BlendFunctionFollowsAdditiveAndAlpha) {
    // Each pass takes the picture p to p + 4 * weight * p; four passes. Even
    // values keep every half-weighted step a whole number.
    GLuint source = test_gl_texture_fill(4, 4, Rgba{2, 0, 2, 255});
    struct Case {
        float alpha;
        int additive;
        Rgba expected;
    };
    const Case cases[] = {
        {1.0f, 1, {255, 0, 255, 255}},  // (ONE, ONE): 5^4 times, every lit channel saturates
        {0.5f, 1, {162, 0, 162, 255}},   // (SRC_ALPHA, ONE): 3^4 times
        {0.5f, 0, {2, 0, 2, 255}},      // blended over itself: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << " additive " << c.additive);
        int result = feedback_zoom(0, 0, c.alpha, c.additive, static_cast<int>(source));
        std::vector<Rgba> texels = texture_texels(static_cast<GLuint>(result));
        for (size_t i : {size_t{0}, texels.size() / 2 + 128, texels.size() - 1})
            EXPECT_TRUE(rgba_near(texels[i], c.expected, 2)) << ::testing::PrintToString(texels[i]);
    }
    glDeleteTextures(1, &source);
}

TEST_F(FeedbackZoom, ScheduleRunsOnAcrossPasses) {
    // A small red centre (an eighth of the side) in a blue border. With
    // zoom 2 the sixteenth quad samples a square of side 1 - 2/2 = 0: the
    // centre alone, everywhere. Were the schedule to restart each pass, each
    // pass would magnify only 4/3 times: the red would grow to about 0.4 of
    // the side, the border still showing.
    std::vector<Rgba> texels(16 * 16, blue);
    for (int y = 7; y < 9; ++y)
        for (int x = 7; x < 9; ++x)
            texels[static_cast<size_t>(y) * 16 + x] = red;
    GLuint source = test_gl_texture(16, 16, texels);
    int result = feedback_zoom(0, 2, 1, 0, static_cast<int>(source));
    std::vector<Rgba> out = texture_texels(static_cast<GLuint>(result));
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](Rgba p) { return rgba_near(p, red, 2); }),
              static_cast<long>(out.size()));
    glDeleteTextures(1, &source);
}

TEST_F(FeedbackZoom, LeavesViewportAndStateAsBefore) {
    GLuint source = test_gl_texture_fill(4, 4, green);
    glViewport(5, 6, 300, 200);
    glEnable(GL_DEPTH_TEST);
    int first = feedback_zoom(0.3f, 0.3f, 0.2f, 0, static_cast<int>(source));
    int second = feedback_zoom(0.3f, 0.3f, 0.2f, 1, static_cast<int>(source));
    EXPECT_EQ(first, second);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{5, 6, 300, 200}));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glDeleteTextures(1, &source);
}
