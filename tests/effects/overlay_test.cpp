#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/overlay.h"
#include "effects/render_target.h"
#include "tests/effects/target.h"
#include "tests/support/gl_fixture.h"

namespace {

constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};

class Overlay : public GlTest {};

}  // namespace

TEST_F(Overlay, ImageStandsUprightInWhateverViewportIsSet) {
    // Top row red, green; bottom row blue, white.
    GLuint picture = test_gl_texture(2, 2, {red, green, blue, white});
    struct Case {
        int x, y, width, height;
    };
    for (Case v : {Case{0, 0, 640, 480}, Case{100, 50, 200, 100}}) {
        SCOPED_TRACE(::testing::Message() << "viewport " << v.width << "x" << v.height);
        test_gl_clear(0, 0, 0);
        glViewport(v.x, v.y, v.width, v.height);
        overlay_image(static_cast<int>(picture));
        int left = v.x + 2, right = v.x + v.width - 3, bottom = v.y + 2, top = v.y + v.height - 3;
        EXPECT_EQ(test_gl_read_pixel(left, top), red);
        EXPECT_EQ(test_gl_read_pixel(right, top), green);
        EXPECT_EQ(test_gl_read_pixel(left, bottom), blue);
        EXPECT_EQ(test_gl_read_pixel(right, bottom), white);
        if (v.width < 640) {
            EXPECT_EQ(test_gl_read_pixel(v.x + v.width + 1, v.y + 1), black) << "drawn outside the viewport";
            EXPECT_EQ(test_gl_read_pixel(v.x - 1, v.y + v.height - 1), black) << "drawn outside the viewport";
        }
    }
    glDeleteTextures(1, &picture);
}

TEST_F(Overlay, FlashAndFadeAtTheirEnds) {
    struct Case {
        const char* name;
        void (*overlay)(float);
        float alpha;
        float frame;
        int expected;
    };
    const Case cases[] = {
        {"fade 0 over white", overlay_fade, 0, 1, 255},   {"fade 1 over white", overlay_fade, 1, 1, 0},
        {"fade 0.5 over white", overlay_fade, 0.5f, 1, 128}, {"flash 0 over black", overlay_flash, 0, 0, 0},
        {"flash 1 over black", overlay_flash, 1, 0, 255}, {"flash 0.5 over grey", overlay_flash, 0.5f, 0.5f, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_gl_clear(c.frame, c.frame, c.frame);
        c.overlay(c.alpha);
        uint8_t v = static_cast<uint8_t>(c.expected);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{639, 479}, std::pair{320, 240}})
            EXPECT_TRUE(rgba_near(test_gl_read_pixel(x, y), Rgba{v, v, v, 255}, 1)) << x << "," << y;
    }
}

TEST_F(Overlay, SubtractGivesTheNegativeOverWhiteAndLeavesAddition) {
    GLuint picture = test_gl_texture(2, 1, {Rgba{255, 0, 0, 255}, Rgba{64, 128, 192, 255}});
    struct Case {
        float alpha;
        Rgba left, right;
    };
    for (Case c : {Case{1, {0, 255, 255, 255}, {191, 127, 63, 255}}, Case{0.5f, {127, 255, 255, 255}, {223, 191, 159, 255}},
                   Case{0, white, white}}) {
        SCOPED_TRACE(c.alpha);
        test_gl_clear(1, 1, 1);
        overlay_image_subtract(static_cast<int>(picture), c.alpha);
        EXPECT_TRUE(rgba_near(test_gl_read_pixel(10, 240), c.left, 1)) << ::testing::PrintToString(test_gl_read_pixel(10, 240));
        EXPECT_TRUE(rgba_near(test_gl_read_pixel(630, 240), c.right, 1)) << ::testing::PrintToString(test_gl_read_pixel(630, 240));
    }
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION_EXT, &equation);
    EXPECT_EQ(equation, GL_FUNC_ADD_EXT);
    glDeleteTextures(1, &picture);
}

TEST_F(Overlay, MipLevelsShowTheCaptureRightWayUpAndFresh) {
    Target target{render_target_create(512, 256, 4.0f / 3.0f, 0, 1)};
    ASSERT_TRUE(target);
    int texture = static_cast<int>(target->texture);
    // Frame: bottom half of the corner red, top half green.
    paint_corner(512, 256, 0, 1, 0);
    paint_corner(512, 128, 1, 0, 0);
    render_target_capture(target.get());
    test_gl_clear(0, 0, 0);
    overlay_mip_level(texture, 0);
    EXPECT_EQ(test_gl_read_pixel(320, 20), red);
    EXPECT_EQ(test_gl_read_pixel(320, 460), green);

    // A new capture: every level follows at once.
    paint_corner(512, 256, 0, 0, 1);
    render_target_capture(target.get());
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        test_gl_clear(0, 0, 0);
        overlay_mip_level(texture, level);
        EXPECT_EQ(test_gl_read_pixel(320, 240), blue);
        // Clear of the edge, where GL_CLAMP blends in the border.
        EXPECT_EQ(test_gl_read_pixel(40, 40), blue);
    }
    glBindTexture(GL_TEXTURE_2D, target->texture);
    GLint base = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &base);
    EXPECT_EQ(base, 0);
}

TEST_F(Overlay, BarsRunFullHeightWhereTheirFormulaPutsThem) {
    struct Case {
        float time, x_scale;
    };
    for (Case c : {Case{0.3f, 1}, Case{2.0f, 1}, Case{0.3f, 2}}) {
        SCOPED_TRACE(::testing::Message() << "time " << c.time << " x scale " << c.x_scale);
        test_gl_clear(1, 1, 1);
        overlay_bars(1, c.time, c.x_scale, 1, 1);
        // Bar 0: centre sin(sin(time)), half-width 0.2 sin(-time), in a frame
        // of -1/scale...1/scale across 640 pixels.
        float centre = std::sin(std::sin(c.time));
        float half = std::fabs(0.2f * std::sin(-c.time));
        auto to_pixel = [&](float x) { return static_cast<int>((x * c.x_scale + 1) * 320); };
        int inside = to_pixel(centre), left = to_pixel(centre - half) - 2, right = to_pixel(centre + half) + 2;
        for (int y : {1, 240, 478}) {
            EXPECT_EQ(test_gl_read_pixel(inside, y), black) << "bar centre, row " << y;
            if (left >= 0) {
                EXPECT_EQ(test_gl_read_pixel(left, y), white) << "left of the bar, row " << y;
            }
            if (right < 640) {
                EXPECT_EQ(test_gl_read_pixel(right, y), white) << "right of the bar, row " << y;
            }
        }
    }
}

TEST_F(Overlay, BarsWithAZeroScaleTouchNothingNotEvenTheAttributeStack) {
    // A full attribute stack turns any push into GL_STACK_OVERFLOW.
    GLint most = 0, depth = 0;
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &most);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    test_gl_clear(1, 1, 1);
    for (int i = depth; i < most; ++i)
        glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (auto [x, y] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.0f, 0.0f}})
        overlay_bars(50, 1.0f, x, y, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (int i = depth; i < most; ++i)
        glPopAttrib();
    std::vector<Rgba> frame = test_gl_read_region(0, 0, 640, 480);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), white), 640 * 480);

    overlay_bars(0, 1.0f, 1, 1, 1);
    frame = test_gl_read_region(0, 0, 640, 480);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), white), 640 * 480);
}

TEST_F(Overlay, EveryOverlayLeavesMatricesAndModeAsFound) {
    GLuint picture = test_gl_texture_fill(2, 2, white);
    struct Case {
        const char* name;
        void (*draw)(int texture);
    };
    const Case cases[] = {
        {"image", [](int t) { overlay_image(t); }},
        {"flash", [](int) { overlay_flash(0.5f); }},
        {"fade", [](int) { overlay_fade(0.5f); }},
        {"mip level", [](int t) { overlay_mip_level(t, 0); }},
        {"subtract", [](int t) { overlay_image_subtract(t, 0.5f); }},
        {"bars", [](int) { overlay_bars(5, 1, 1, 1, 0.5f); }},
    };
    const GLenum matrices[3] = {GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_TEXTURE_MATRIX};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glScalef(2, 3, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        float before[3][16], after[3][16];
        for (int m = 0; m < 3; ++m)
            glGetFloatv(matrices[m], before[m]);
        c.draw(static_cast<int>(picture));
        for (int m = 0; m < 3; ++m) {
            glGetFloatv(matrices[m], after[m]);
            EXPECT_TRUE(std::equal(before[m], before[m] + 16, after[m])) << "matrix " << m;
        }
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
    glDeleteTextures(1, &picture);
}
