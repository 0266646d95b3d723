// How the layer hands vertices to ES: glBegin/glEnd blocks of one list
// primitive drawn together until the state changes, client arrays drawn
// indexed over the range they use, state and uniforms sent only when they
// change, the frame's alpha kept at 1 without a colour mask, and the show's
// programs built ahead.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <numeric>
#include <vector>

#include "platform/gl_warm_up.h"
#include "platform/gles/layer.h"
#include "show/gl_states.h"
#include "tests/support/gl_fixture.h"

namespace {

class DrawTest : public GlTest {};

// A quad from x = left to right, y = bottom to top, in the window's -1..1.
void rect(float left, float right, float bottom, float top) {
    glBegin(GL_QUADS);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glVertex2f(left, top);
    glEnd();
}

// The ES draws the calls in `give` make, the waiting blocks included.
uint64_t draws_of(void (*give)()) {
    const uint64_t before = es_counts.draws;
    give();
    glFlush();  // a call like any other: the waiting blocks go first
    return es_counts.draws - before;
}

// Blocks of one state merge, whatever colour each vertex has; a change of
// state between them draws the first with the state it was given in.
TEST_F(DrawTest, SameStateBlocksDrawAsOneAndAChangeSeparatesThem) {
    test_gl_clear(0, 0, 0);
    EXPECT_EQ(draws_of([] {
                  glColor4f(1, 0, 0, 1);
                  rect(-1, 0, -1, 1);
                  glColor4f(0, 1, 0, 1);
                  rect(0, 1, -1, 1);
              }),
              1u);
    EXPECT_EQ(test_gl_read_pixel(160, 240), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(test_gl_read_pixel(480, 240), (Rgba{0, 255, 0, 255}));

    // The second quad adds onto the first only if the first was drawn
    // before blending came on; both halves keep the frame's alpha 1.
    test_gl_clear(0, 0, 0);
    EXPECT_EQ(draws_of([] {
                  glColor4f(0.5f, 0, 0, 1);
                  rect(-1, 1, -1, 1);
                  glEnable(GL_BLEND);
                  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
                  glColor4f(0, 0, 1, 0.5f);
                  rect(0, 1, -1, 1);
                  glDisable(GL_BLEND);
              }),
              2u);
    EXPECT_TRUE(rgba_near(test_gl_read_pixel(160, 240), {128, 0, 0, 255}, 1));
    EXPECT_TRUE(rgba_near(test_gl_read_pixel(480, 240), {128, 0, 128, 255}, 1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A block's vertices beyond its last whole primitive are dropped, not
// joined to the next block; a strip between list blocks keeps its place.
TEST_F(DrawTest, LeftoverVerticesAndOtherPrimitivesKeepTheirOrder) {
    test_gl_clear(0, 0, 0);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 0);
    glVertex2f(-1, 0);
    glVertex2f(1, 1);  // a fifth: no quad
    glEnd();
    glColor4f(0, 0, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);  // covers the top half, after the quad
    glVertex2f(-1, 0);
    glVertex2f(1, 0);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glEnd();
    glColor4f(1, 0, 0, 1);
    rect(0, 1, -1, 0);
    EXPECT_EQ(test_gl_read_pixel(160, 120), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(test_gl_read_pixel(480, 120), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(test_gl_read_pixel(160, 360), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(test_gl_read_pixel(480, 360), (Rgba{0, 0, 255, 255}));
}

// glDrawElements takes only the vertices its indices name, whatever the
// index type and however far from 0 they start, and the normal and texture
// coordinate arrays only where they are on.
TEST_F(DrawTest, ClientArraysDrawTheirIndexedRangeForEveryIndexType) {
    // Far-off vertices at 0..9 and 14..; the quad at 10..13. Arrays of
    // 70,000 take the 32-bit path, whose indices do not fit 16 bits.
    std::vector<float> positions(70000 * 3, 100.0f);
    const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::copy(quad, quad + 12, positions.begin() + 30);
    std::copy(quad, quad + 12, positions.end() - 12);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    const GLubyte bytes[6] = {10, 11, 12, 10, 12, 13};
    const GLushort shorts[6] = {10, 11, 12, 10, 12, 13};
    const GLuint ints[6] = {69996, 69997, 69998, 69996, 69998, 69999};
    const struct {
        GLenum type;
        const void* indices;
    } cases[] = {{GL_UNSIGNED_BYTE, bytes}, {GL_UNSIGNED_SHORT, shorts}, {GL_UNSIGNED_INT, ints}};
    for (const auto& c : cases) {
        test_gl_clear(0, 0, 0);
        glColor4f(0, 1, 0, 1);
        const uint64_t before = es_counts.draws;
        glDrawElements(GL_TRIANGLES, 6, c.type, c.indices);
        EXPECT_EQ(es_counts.draws - before, 1u) << c.type;
        EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 255, 0, 255})) << c.type;
        EXPECT_EQ(test_gl_read_pixel(5, 5), (Rgba{0, 255, 0, 255})) << c.type;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// What does not change between draws is not sent again: the second of two
// draws of one state costs ES a few calls, not the whole state.
TEST_F(DrawTest, AnUnchangedStateIsNotSentAgain) {
    GLuint texture = test_gl_texture_fill(4, 4, {255, 255, 255, 255});
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    auto calls_of = [](float left) {
        const uint64_t before = es_counts.calls;
        rect(left, left + 0.5f, -1, 1);
        glFlush();
        return es_counts.calls - before;
    };
    const uint64_t first = calls_of(-1);
    const uint64_t second = calls_of(0);
    // Writing the vertices, pointing at them, drawing, and glFlush's own.
    EXPECT_LE(second, 5u) << "the first draw took " << first;
    EXPECT_LT(second, first);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

// The programs built ahead of the show's first use, one at a time or all
// at once, all link.
TEST_F(DrawTest, TheShowsProgramsBuildAhead) {
    plat_gl_warm_up(show_gl_states, std::size(show_gl_states));
    layer.warmed = 0;
    EXPECT_TRUE(layer_programs_warm(1));
    EXPECT_EQ(layer.warmed, 1u);
    EXPECT_FALSE(layer_programs_warm(SIZE_MAX));
    EXPECT_GT(layer.warmed, 1u);
    ASSERT_FALSE(layer.programs.empty());
    for (const auto& [key, program] : layer.programs) {
        GLint linked = GL_FALSE;
        es.GetProgramiv(program.program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << std::hex << key;
    }
}

}  // namespace
