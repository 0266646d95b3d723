// The layer's own edge cases: GL 1.2 ignores a call that would overflow or
// underflow a stack and sets the error; an enum it does not know is refused
// with GL_INVALID_ENUM and leaves the state as it was.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gles/layer.h"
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

// An RGB texture samples alpha 1 whatever alpha its upload carried: through a
// swizzle on ES 3.0, through the stored texels on WebGL 2, which has none.
TEST_F(LayerTest, RgbTexturesSampleAlphaOneWithOrWithoutSwizzles) {
    for (bool webgl : {false, true}) {
        layer.webgl = webgl;
        const GLubyte transparent_red[4 * 4] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, transparent_red);
        test_gl_clear(0, 0, 0);
        glEnable(GL_TEXTURE_2D);  // modulated: white times the texel
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDeleteTextures(1, &texture);
        EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{255, 0, 0, 255})) << (webgl ? "WebGL 2" : "ES 3.0");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    layer.webgl = false;
}

TEST_F(LayerTest, OnlyTheFirstErrorIsKeptUntilRead) {
    glEnable(0x1234);
    glPopMatrix();  // the fixture pushed one: this pop is allowed
    glPushMatrix();
    glOrtho(0, 0, 0, 1, 0, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// glFrustum's matrix as GL 1.2 defines it, multiplied onto the current one;
// a box it cannot make is refused and leaves the matrix alone.
TEST_F(LayerTest, FrustumMultipliesGlsMatrixAndRefusesAnEmptyBox) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2, 1, 1);
    glFrustum(-1, 3, -2, 2, 1, 9);
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    const GLfloat expected[16] = {2 * 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 2 * 0.5f, 0, -10.0f / 8, -1, 0, 0, -18.0f / 8, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
    const double boxes[][6] = {{1, 1, -1, 1, 1, 9}, {-1, 1, 2, 2, 1, 9}, {-1, 1, -1, 1, 0, 9}, {-1, 1, -1, 1, 1, -9},
                               {-1, 1, -1, 1, 3, 3}};
    for (const auto& b : boxes) {
        glFrustum(b[0], b[1], b[2], b[3], b[4], b[5]);
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << b[0] << " " << b[1] << " " << b[4] << " " << b[5];
    }
    GLfloat after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    EXPECT_TRUE(std::equal(m, m + 16, after));
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// A quad from x = left to right over the whole height, at texture t.
void quad(float left, float right, float t) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, t);
    glVertex2f(left, -1);
    glVertex2f(right, -1);
    glVertex2f(right, 1);
    glVertex2f(left, 1);
    glEnd();
}

GLint level_size(GLint level, GLenum pname) {
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &value);
    return value;
}

// GL_GENERATE_MIPMAP_SGIS makes the chain down to 1x1 when level 0 changes,
// and not before; until then a mipmapped filter finds the texture incomplete,
// and GL draws as if the unit were off, where ES would sample black.
TEST_F(LayerTest, GeneratedLevelsAndAnIncompleteTextureDrawingUntextured) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<GLubyte> black(8 * 2 * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    EXPECT_EQ(level_size(1, GL_TEXTURE_WIDTH), 0) << "generated before level 0 changed";

    glEnable(GL_TEXTURE_2D);
    glColor4f(0, 1, 0, 1);
    quad(-1, 1, 0);
    EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 255, 0, 255})) << "incomplete: the unit is off";

    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    const GLint sizes[][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}, {0, 0}};
    for (GLint level = 0; level < 5; ++level) {
        EXPECT_EQ(level_size(level, GL_TEXTURE_WIDTH), sizes[level][0]) << level;
        EXPECT_EQ(level_size(level, GL_TEXTURE_HEIGHT), sizes[level][1]) << level;
    }
    quad(-1, 1, 0);
    EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 0, 0, 255})) << "complete: modulated by its black texels";
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

// The scissor box limits clears and drawing alike, and is the attribute
// stack's to restore.
TEST_F(LayerTest, ScissorLimitsClearsAndIsRestoredByPopAttrib) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_SCISSOR_TEST);
    glScissor(100, 50, 10, 20);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(test_gl_read_pixel(105, 60), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(test_gl_read_pixel(99, 60), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(test_gl_read_pixel(105, 70), (Rgba{0, 0, 0, 255}));
}

// Linear texgen with GL's default planes: s is x in eye space or in object
// space. The quad's object x runs -1.5..0.5 under a shift of 0.5, so at eye
// x = 0.75 the two modes read different texels of a black | white texture.
TEST_F(LayerTest, LinearTexgenTakesXInEyeOrObjectSpace) {
    GLuint texture = test_gl_texture(2, 1, {Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}});
    const struct {
        GLenum mode;
        Rgba at_three_quarters;
    } cases[] = {{GL_EYE_LINEAR, {255, 255, 255, 255}}, {GL_OBJECT_LINEAR, {0, 0, 0, 255}}};
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_GEN_S);
    glTranslatef(0.5f, 0, 0);
    for (const auto& c : cases) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLint>(c.mode));
        quad(-1.5f, 0.5f, 0.5f);
        EXPECT_EQ(test_gl_read_pixel(560, 240), c.at_three_quarters) << c.mode;
        EXPECT_EQ(test_gl_read_pixel(80, 240), (Rgba{0, 0, 0, 255})) << c.mode;
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

// Uploads read the caller's pixels as the unpack pixel store lays them out:
// here the middle 2x2 of a 3x3 RGB picture, rows padded to 4 bytes.
TEST_F(LayerTest, UploadsHonourRowLengthAndSkips) {
    std::vector<GLubyte> picture(3 * 12, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            picture[y * 12 + x * 3] = static_cast<GLubyte>(10 * (y * 3 + x));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    std::vector<GLubyte> texels(2 * 2 * 4, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_EQ((std::vector<GLubyte>{texels[0], texels[4], texels[8], texels[12]}),
              (std::vector<GLubyte>{40, 50, 70, 80}));
    EXPECT_EQ(texels[3], 255) << "RGB reads alpha 1";
    glDeleteTextures(1, &texture);
}

}  // namespace
