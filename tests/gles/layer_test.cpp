// The layer's own edge cases: GL 1.2 ignores a call that would overflow or
// underflow a stack and sets the error; an enum it does not know is refused
// with GL_INVALID_ENUM and leaves the state as it was.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/gl_fixture.h"

namespace {

class LayerTest : public GlTest {};

GLint integer(GLenum pname) {
    GLint value = -1;
    glGetIntegerv(pname, &value);
    return value;
}

struct StackCase {
    const char* name;
    GLenum mode;
    GLenum depth_query;
    int capacity;  // the desktop driver's
};

class MatrixStackTest : public GlTest, public ::testing::WithParamInterface<StackCase> {};

TEST_P(MatrixStackTest, OverflowAndUnderflowAreIgnoredWithTheError) {
    const StackCase& c = GetParam();
    glMatrixMode(c.mode);
    const GLint start = integer(c.depth_query);
    for (int i = start; i < c.capacity; ++i)
        glPushMatrix();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glTranslatef(1, 2, 3);
    glPushMatrix();
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_OVERFLOW));
    EXPECT_EQ(integer(c.depth_query), c.capacity);
    for (int i = start; i < c.capacity; ++i)
        glPopMatrix();
    EXPECT_EQ(integer(c.depth_query), start);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The fixture's own push is the bottom one left: pop it, then one too many.
    glPopMatrix();
    glPopMatrix();
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
    EXPECT_EQ(integer(c.depth_query), 1);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
}

INSTANTIATE_TEST_SUITE_P(Stacks, MatrixStackTest,
                         ::testing::Values(StackCase{"modelview", GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH, 32},
                                           StackCase{"projection", GL_PROJECTION, GL_PROJECTION_STACK_DEPTH, 32},
                                           StackCase{"texture", GL_TEXTURE, GL_TEXTURE_STACK_DEPTH, 10}),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

TEST_F(LayerTest, OverflowKeepsTheTopMatrix) {
    glMatrixMode(GL_MODELVIEW);
    const GLint start = integer(GL_MODELVIEW_STACK_DEPTH);
    for (int i = start; i < 32; ++i)
        glPushMatrix();
    glLoadIdentity();
    glTranslatef(5, 0, 0);
    glPushMatrix();
    glTranslatef(7, 0, 0);  // lands on the top matrix, the push having failed
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 12);
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_OVERFLOW));
    for (int i = start; i < 32; ++i)
        glPopMatrix();
}

TEST_F(LayerTest, AttributeStackOverflowAndUnderflow) {
    const GLint start = integer(GL_ATTRIB_STACK_DEPTH);
    for (int i = start; i < 16; ++i)
        glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_OVERFLOW));
    EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), 16);
    glPopAttrib();
    // The failed push saved nothing: the pop restores the state before it.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    for (int i = start + 1; i < 16; ++i)
        glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Below the fixture's own entry: pop it, then one too many, and put it back.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (int i = 0; i <= start + 1; ++i)
        glPopAttrib();
    EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
    EXPECT_EQ(integer(GL_ATTRIB_STACK_DEPTH), 0);
    for (int i = 0; i < start; ++i)
        glPushAttrib(GL_ALL_ATTRIB_BITS);
}

TEST_F(LayerTest, PopAttribRestoresWhatTheSceneChanged) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4f(0.25f, 0.5f, 0.75f, 1);
    glPopAttrib();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 1);
}

// An unknown enum in each kind of call is refused with GL_INVALID_ENUM, and
// the frame stays as drawn before it: nothing is drawn wrong because of it.
TEST_F(LayerTest, UnknownEnumsAreRefusedAndChangeNothing) {
    const GLenum bogus = 0x1234;
    struct Call {
        const char* what;
        void (*call)(GLenum);
    };
    const Call calls[] = {
        {"glEnable", [](GLenum e) { glEnable(e); }},
        {"glDisable", [](GLenum e) { glDisable(e); }},
        {"glMatrixMode", [](GLenum e) { glMatrixMode(e); }},
        {"glBegin", [](GLenum e) { glBegin(e); }},
        {"glTexEnvi mode", [](GLenum e) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(e)); }},
        {"glTexParameteri name", [](GLenum e) { glTexParameteri(GL_TEXTURE_2D, e, GL_LINEAR); }},
        {"glFogi mode", [](GLenum e) { glFogi(GL_FOG_MODE, static_cast<GLint>(e)); }},
        {"glTexGeni mode", [](GLenum e) { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLint>(e)); }},
        {"glEnableClientState", [](GLenum e) { glEnableClientState(e); }},
        {"glGetIntegerv", [](GLenum e) {
             GLint v;
             glGetIntegerv(e, &v);
         }},
    };
    for (const Call& c : calls) {
        c.call(bogus);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << c.what;
    }
    // After all of them a quad still draws in the current colour, untextured.
    glColor4f(0, 1, 0, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LayerTest, OnlyTheFirstErrorIsKeptUntilRead) {
    glEnable(0x1234);
    glPopMatrix();  // the fixture pushed one: this pop is allowed
    glPushMatrix();
    glOrtho(0, 0, 0, 1, 0, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
