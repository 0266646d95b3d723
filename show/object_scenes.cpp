// The two middle scenes: a lit cylinder and a deforming, spinning sphere,
// seen through a feedback blur (first) or sharp with mip-level glows (second).
#include <GL/glu.h>

#include <cmath>

#include "display/display.h"
#include "effects/feedback.h"
#include "effects/overlay.h"
#include "effects/render_target.h"
#include "mesh/mesh.h"
#include "show/camera.h"
#include "show/show.h"
#include "show/timeline.h"

namespace {

// Degrees per second of the sphere's six turns, made in this order about
// these axes; the second object scene spins the same turns faster.
const float sphere_axes[6][3] = {{1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
const float first_sphere_rates[6] = {15.0f, 15.0f, 15.2f, 15.0f, 25.0f, 15.2f};
const float second_sphere_rates[6] = {55.0f, 55.0f, 55.2f, 55.0f, 75.0f, 55.2f};

void cylinder_draw(Mesh* cylinder)
{
    glPushMatrix();
    glTranslatef(100.0f, 0.0f, -100.0f);
    mesh_draw(cylinder);
    glPopMatrix();
}

void sphere_draw(const Mesh* sphere, Mesh* sphere_copy, float t, float y, const float rates[6])
{
    glPushMatrix();
    glTranslatef(0.0f, y, 0.0f);
    glScalef(0.7f, 0.7f, 0.7f);
    for (int i = 0; i < 6; i++)
        glRotatef(rates[i] * t, sphere_axes[i][0], sphere_axes[i][1], sphere_axes[i][2]);
    float k = 0.1f * (std::sin(t) + 1.0f);
    const float phase[3] = {std::sin(t), t, -t};
    const float frequency[3] = {k, k, k};
    const float amplitude[3] = {0.3f, 0.3f, 0.3f};
    mesh_deform(sphere, sphere_copy, phase, frequency, amplitude);
    mesh_draw(sphere_copy);
    glPopMatrix();
}

// The camera circles the objects at radius 90, looking slightly down.
void orbit_look(float angle)
{
    gluLookAt(90.0f * std::sin(angle), -50.0, 90.0f * std::cos(angle), 0.0, -30.0, 0.0, 0.0, 1.0, 0.0);
}

}  // namespace

void light_set(int index, float x, float y, float z, bool enabled)
{
    const GLfloat position[4] = {x, y, z, 1.0f};
    GLenum light = GL_LIGHT0 + index;
    glLightfv(light, GL_POSITION, position);
    if (enabled)
        glEnable(light);
    else
        glDisable(light);
}

void first_object_scene_draw(float t, const ShowAssets& assets)
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, window_width, window_height);
    camera_perspective(90.0);
    glDisable(GL_FOG);
    orbit_look(0.1f * t);

    render_target_begin(assets.object_target);
    light_set(0, 50.0f * std::sin(t), 0.0f, 50.0f * std::cos(t), true);
    light_set(1, 50.0f * std::sin(t + 1.0f), 0.0f, 50.0f * std::cos(t + 1.0f), true);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    cylinder_draw(assets.cylinder);
    sphere_draw(assets.sphere, assets.sphere_copy, t, -30.0f, first_sphere_rates);
    render_target_capture(assets.object_target);

    // Blending is off here: the blurred picture replaces the whole screen.
    float spin = 0.3f * std::sin(0.3f * t);
    float zoom = 0.2f * (std::sin(0.1f * t) + 1.0f) + 0.1f;
    overlay_image(feedback_zoom(spin, zoom, 0.2f, 0, static_cast<int>(assets.object_target->texture)));

    glEnable(GL_COLOR_MATERIAL);
    glColor4f(1.0f, 1.0f, 1.0f, first_object_picture_alpha(t));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    overlay_image(assets.fjomp_texture);
    glDisable(GL_BLEND);

    overlay_flash(first_object_flash(t));
    if (first_object_subtract_drawn(t))
        overlay_image_subtract(assets.veldig_kule_texture, 1.0f);
}

void second_object_scene_draw(float t, const ShowAssets& assets)
{
    float m = t - scene_starts[1];
    float wobble = second_object_wobble(m);
    float bounce = second_object_bounce(m);

    // Drawn twice: small into the mipmapped target, whose levels become the
    // glow, then sharp over the whole window.
    render_target_begin(assets.mip_target);
    object_scene_render(assets.cylinder, assets.sphere, assets.sphere_copy, t, wobble, bounce);
    render_target_capture(assets.mip_target);
    glViewport(0, 0, window_width, window_height);
    object_scene_render(assets.cylinder, assets.sphere, assets.sphere_copy, t, wobble, bounce);

    glEnable(GL_COLOR_MATERIAL);
    glColor4f(1.0f, 1.0f, 1.0f, second_object_glow_alpha(t));
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    int mip_texture = static_cast<int>(assets.mip_target->texture);
    const int shift = show_glow_shift(assets.target_scale);
    for (int level = 1; level <= show_glow_last_level; level++)
        overlay_mip_level(mip_texture, level + shift);
    glDisable(GL_BLEND);

    overlay_bars(50, t, 1.0f, 1.0f, 0.1f);
    if (second_object_greets_drawn(t))
        overlay_image_subtract(assets.greets_texture, 1.0f);
    overlay_flash(second_object_flash(t, wobble));
}

void object_scene_render(Mesh* cylinder, const Mesh* sphere, Mesh* sphere_copy, float t, float wobble, float bounce)
{
    glPushAttrib(all_attrib_bits);
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera_perspective(90.0);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, fog_black);
    glFogf(GL_FOG_START, 100.0f);
    glFogf(GL_FOG_END, 250.0f);
    glEnable(GL_FOG);
    // Ten times the first scene's pace: the angle is t itself.
    orbit_look(t);
    light_set(0, 50.0f * std::sin(5.0f * t), 0.0f, 50.0f * std::cos(5.0f * t), true);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    cylinder_draw(cylinder);
    sphere_draw(sphere, sphere_copy, t, second_object_sphere_y(t, wobble, bounce), second_sphere_rates);
    // The model-view keeps this camera: matrices are not attributes.
    glPopAttrib();
}
