// The particle cloud: random points in a cube, drawn as subtracted
// camera-facing sprites.
#include "effects/particles.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "display/frame.h"
#include "display/gl_ext.h"

// The C library's generator in its classic form, never reseeded, so the
// cloud is the same on every run: 32-bit state from 1, 15-bit results.
static uint32_t random_state = 1;

static int random_draw() {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7FFF);
}

void particles_init(float* points, int count, float extent) {
    // Nearest float to 1/32767 (IEEE division rounds correctly).
    constexpr float k = 1.0f / 32767.0f;
    for (int i = 0; i < count; ++i) {
        float v[3];
        for (float& coordinate : v)
            coordinate = static_cast<float>(random_draw() % 32767 - 16383) * extent * k;
        points[3 * i + 0] = v[2];
        points[3 * i + 1] = v[1];
        points[3 * i + 2] = v[0];
    }
}

void particles_draw(const float* points, int count, int texture, float size) {
    // The first two rows of the modelview's rotation are the camera's right
    // and up vectors in world coordinates.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float right[3] = {m[0], m[4], m[8]};
    const float up[3] = {m[1], m[5], m[9]};
    const float h = size * 0.5f;
    // Corner offsets and texture coordinates: bottom left, bottom right,
    // top right, top left; the picture's top row (t = 0) at the top.
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float texcoords[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    float offsets[4][3];
    for (int c = 0; c < 4; ++c)
        for (int axis = 0; axis < 3; ++axis)
            offsets[c][axis] = h * (signs[c][0] * right[axis] + signs[c][1] * up[axis]);

    glPushAttrib(all_attrib_bits);
    glEnable(GL_DEPTH_TEST);
    // Hidden by nearer geometry, but sprites never hide each other.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    if (gl_ext.glBlendEquationEXT)
        gl_ext.glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        const float* p = points + 3 * i;
        for (int c = 0; c < 4; ++c) {
            glTexCoord2f(texcoords[c][0], texcoords[c][1]);
            glVertex3f(p[0] + offsets[c][0], p[1] + offsets[c][1], p[2] + offsets[c][2]);
        }
    }
    glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPopAttrib();
}
