// Zoom-and-spin feedback: a square target fed back into itself four times.
#include "effects/feedback.h"

#include <GL/gl.h>

#include <cmath>

#include "display/frame.h"
#include "effects/render_target.h"

static RenderTarget* feedback_target;

void feedback_zoom_init(int width, int height) {
    render_target_delete(feedback_target);
    feedback_target = render_target_create(width, height, 4.0f / 3.0f, 0, 0);
}

// The whole target, sampling a square of side `scale` about the texture's
// centre, turned by `angle`.
static void sampled_quad(float scale, float angle) {
    constexpr float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
    float c = std::cos(angle);
    float s = std::sin(angle);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        float x = corners[2 * i];
        float y = corners[2 * i + 1];
        glTexCoord2f(0.5f + 0.5f * scale * (x * c - y * s), 0.5f + 0.5f * scale * (x * s + y * c));
        glVertex2f(x, y);
    }
    glEnd();
}

int feedback_zoom(float spin, float zoom, float alpha, int additive, int source) {
    if (!feedback_target)
        return -1;
    const float zoom_step = zoom / 32;
    const float spin_step = spin / 16;
    float scale = 1 - zoom_step;
    float angle = 0;

    glPushAttrib(all_attrib_bits);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 0, 1);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(source));
    if (!additive)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else if (alpha < 1)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
        glBlendFunc(GL_ONE, GL_ONE);
    // The frame has no alpha bits, so captures carry alpha 1 and each
    // quad weighs exactly alpha.
    glColor4f(1, 1, 1, alpha);

    render_target_begin(feedback_target);
    glDisable(GL_BLEND);
    sampled_quad(1, 0);
    glEnable(GL_BLEND);
    render_target_capture(feedback_target);

    // Scale and angle run on over all sixteen quads; the schedule never
    // restarts with a pass. Each pass samples the previous pass's capture
    // and blends onto the corner that still holds it.
    for (int pass = 0; pass < 4; ++pass) {
        render_target_begin(feedback_target);
        for (int quad = 0; quad < 4; ++quad) {
            sampled_quad(scale, angle);
            scale -= zoom_step;
            angle += spin_step;
        }
        render_target_capture(feedback_target);
    }

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    return static_cast<int>(feedback_target->texture);
}
