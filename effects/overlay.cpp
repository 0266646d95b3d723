// Full-viewport overlays. Each brackets its work in a push and pop of every
// attribute group and of each matrix it loads, so scenes stack them freely.
#include "effects/overlay.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "display/frame.h"
#include "display/gl_ext.h"

namespace {

// Texture coordinates for the unit quad's corners, in corner order.
// Pictures hold their top row at t = 0; frame copies their bottom row.
constexpr float picture_orientation[8] = {0, 1, 1, 1, 1, 0, 0, 0};
constexpr float frame_orientation[8] = {0, 0, 1, 0, 1, 1, 0, 1};

void push_identity(GLenum mode) {
    glMatrixMode(mode);
    glPushMatrix();
    glLoadIdentity();
}

void pop(GLenum mode) {
    glMatrixMode(mode);
    glPopMatrix();
}

// The projection is current: a frame where the quad around the origin,
// -0.5...0.5 both ways, covers the viewport exactly, whatever its size.
void unit_quad_projection() {
    glOrtho(0, 1, 0, 1, 0, 1);
    glTranslatef(0.5f, 0.5f, 0);
}

void draw_unit_quad(const float* orientation) {
    constexpr float corners[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        if (orientation)
            glTexCoord2f(orientation[2 * i], orientation[2 * i + 1]);
        glVertex2f(corners[2 * i], corners[2 * i + 1]);
    }
    glEnd();
}

// Texture, modelview and projection matrices pushed and reset, the quad
// drawn, and the three popped in reverse.
void textured_unit_quad(const float* orientation) {
    push_identity(GL_TEXTURE);
    push_identity(GL_MODELVIEW);
    push_identity(GL_PROJECTION);
    unit_quad_projection();
    draw_unit_quad(orientation);
    pop(GL_PROJECTION);
    pop(GL_MODELVIEW);
    pop(GL_TEXTURE);
}

void bind_for_overlay(int texture) {
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glEnable(GL_TEXTURE_2D);
}

// The flash and the fade: an untextured quad in one colour, blended.
void flat_overlay(float grey, float alpha, GLenum destination_factor) {
    glPushAttrib(all_attrib_bits);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, destination_factor);
    glEnable(GL_BLEND);
    push_identity(GL_MODELVIEW);
    push_identity(GL_PROJECTION);
    unit_quad_projection();
    glColor4f(grey, grey, grey, alpha);
    draw_unit_quad(nullptr);
    pop(GL_PROJECTION);
    pop(GL_MODELVIEW);
    glPopAttrib();
}

}  // namespace

void overlay_image(int texture) {
    glPushAttrib(all_attrib_bits);
    bind_for_overlay(texture);
    textured_unit_quad(picture_orientation);
    glPopAttrib();
}

void overlay_flash(float alpha) {
    flat_overlay(1, alpha, GL_ONE);
}

void overlay_fade(float alpha) {
    flat_overlay(0, alpha, GL_ONE_MINUS_SRC_ALPHA);
}

void overlay_mip_level(int texture, int level) {
    glPushAttrib(all_attrib_bits);
    bind_for_overlay(texture);
    // A raised base level with a filter that ignores mipmaps samples exactly
    // that level, stretched over the viewport.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    textured_unit_quad(frame_orientation);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glPopAttrib();
}

void overlay_image_subtract(int texture, float alpha) {
    glPushAttrib(all_attrib_bits);
    // The equation is colour-buffer state: the pop below restores addition.
    if (gl_ext.glBlendEquationEXT)
        gl_ext.glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 1, alpha);
    glEnable(GL_BLEND);
    overlay_image(texture);
    glPopAttrib();
}

void overlay_bars(int count, float time, float x_scale, float y_scale, float alpha) {
    if (x_scale == 0 || y_scale == 0)
        return;
    glPushAttrib(all_attrib_bits);
    push_identity(GL_PROJECTION);
    glOrtho(-1 / x_scale, 1 / x_scale, -1 / y_scale, 1 / y_scale, 0, 1);
    push_identity(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 0, 0, alpha);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        float n = static_cast<float>(i);
        float centre = std::sin(std::sin(time - n) + 10 * n);
        float half_width = 0.2f * std::sin(std::sin(10 * n) - time);
        glVertex2f(centre - half_width, -1);
        glVertex2f(centre + half_width, -1);
        glVertex2f(centre + half_width, 1);
        glVertex2f(centre - half_width, 1);
    }
    glEnd();
    pop(GL_PROJECTION);
    pop(GL_MODELVIEW);
    glPopAttrib();
}
