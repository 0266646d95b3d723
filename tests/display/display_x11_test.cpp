// Under Xvfb with a 640x480x24 screen (tests/scripts/x-session.sh), through SDL's X11 driver.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "display/display.h"
#include "display/gl_ext.h"
#include "platform/window.h"
#include "tests/support/process.h"

namespace {

class DisplayX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server: run under tests/scripts/x-session.sh";
    }
    void TearDown() override { display_close(); }
};

}  // namespace

TEST_F(DisplayX11, OpensTheShowModeWithAContextAndClosesForAReopen) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(display_open("TUSSE!!!!1", 640, 480, 32, 32, 1)) << "round " << round;
        EXPECT_NE(display_window, nullptr);
        EXPECT_EQ(window_width, 640);
        EXPECT_EQ(window_height, 480);
        ASSERT_NE(glGetString(GL_RENDERER), nullptr);
        GLint depth = 0, alpha = -1, doubled = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_ALPHA_BITS, &alpha);
        glGetIntegerv(GL_DOUBLEBUFFER, &doubled);
        EXPECT_GE(depth, 16);
        EXPECT_EQ(alpha, 0);
        EXPECT_EQ(doubled, GL_TRUE);
        // The show's own path: GLX under X11.
        EXPECT_TRUE(gl_extensions_load());
        display_swap();
        display_close();
        EXPECT_EQ(display_window, nullptr);
        EXPECT_EQ(plat_gl_proc_address("glActiveTextureARB"), nullptr) << "context still current";
    }
}

TEST_F(DisplayX11, RefusedModeFailsAfterTheWindowExists) {
    struct Case {
        int width, height, bits;
    };
    // Larger than the screen, or at other bits than it has.
    for (Case c : {Case{800, 600, 32}, Case{640, 480, 16}, Case{320, 240, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        EXPECT_FALSE(display_open("TUSSE!!!!1", c.width, c.height, c.bits, 32, 1));
        EXPECT_NE(display_window, nullptr);
        display_close();
    }
}

// A size the screen has no mode of, but holds: the window covers the screen
// at its own mode, the frames start at the scale asked, and at the first
// pump move to the largest power of two that fits (320x240 twice over).
TEST_F(DisplayX11, AMissingModeFillsTheScreenAtTheModeItHas) {
    if (TUSSE_GL_LAYER) {
        // The layer does not fill a screen: there it fails as it always has.
        EXPECT_FALSE(display_open("TUSSE!!!!1", 320, 240, 32, 32, 1));
        return;
    }
    ASSERT_TRUE(display_open("TUSSE!!!!1", 320, 240, 32, 32, 1));
    EXPECT_EQ(window_width, 320);
    EXPECT_EQ(window_height, 240);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320) << "the viewport of a window of the frame's size";
    EXPECT_EQ(viewport[3], 240);
    ASSERT_TRUE(gl_extensions_load());
    display_swap();
    PlatMessage message;
    bool scaled = false;
    for (int i = 0; i < 200 && !scaled; ++i) {
        while (plat_message_peek(&message)) {
            show_window_proc(message);
            scaled = scaled || message.kind == PlatMessageKind::scale;
        }
        if (!scaled)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(scaled);
    EXPECT_EQ(render_scale, 2);
    EXPECT_EQ(window_width, 640) << "the frame's size, not the screen's";
    EXPECT_EQ(window_height, 480);
    display_swap();
    display_close();
    EXPECT_EQ(display_window, nullptr);
}

TEST_F(DisplayX11, EscapePressedAndReleasedBetweenPollsIsSeenOnce) {
    ASSERT_TRUE(display_open("TUSSE!!!!1", 640, 480, 32, 32, 1));
    EXPECT_FALSE(plat_escape_poll());
    ASSERT_EQ(command_status("xdotool key Escape"), 0);
    // The server delivers the press and the release a moment later.
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = plat_escape_poll();
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(plat_escape_poll()) << "an old press reported twice";
}

// Run alone, as display.x11.leak_reported under ASan: a block of ours lost
// after the driver was opened and closed must still be reported, so keeping
// the driver loaded hides nothing but the driver's own blocks.
void* volatile deliberately_leaked = nullptr;

TEST_F(DisplayX11, DeliberateLeakAfterTheDriverClosed) {
    if (!std::getenv("TUSSE_TEST_DELIBERATE_LEAK"))
        GTEST_SKIP() << "run by display.x11.leak_reported only";
    ASSERT_TRUE(display_open("TUSSE!!!!1", 640, 480, 32, 32, 1));
    display_close();
    deliberately_leaked = std::malloc(4321);
    deliberately_leaked = nullptr;
}
