// The opening flight through the sprite cloud and the closing picture.
#include <GL/glu.h>

#include <cmath>

#include "display/display.h"
#include "effects/overlay.h"
#include "effects/particles.h"
#include "show/camera.h"
#include "show/show.h"
#include "show/timeline.h"

void opening_scene_draw(float t, const ShowAssets& assets)
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, window_width, window_height);
    camera_perspective(120.0);

    // Black fog on sprites that are subtracted from white: distant ones take
    // away less and fade into the background.
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogfv(GL_FOG_COLOR, fog_black);
    glFogf(GL_FOG_DENSITY, 0.02f);
    glEnable(GL_FOG);

    float a = 0.1f * t;
    float eye_x = 50.0f * std::sin(a);
    float eye_y = 50.0f * std::sin(0.12f * t + 1.0f);
    float eye_z = 50.0f * std::cos(std::sin(a) - a);
    glLoadIdentity();
    gluLookAt(eye_x, eye_y, eye_z, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);

    particles_draw(assets.points, show_point_count, assets.yo_plus_texture, 15.0f);

    if (opening_loading_drawn(t)) {
        glPushAttrib(all_attrib_bits);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1.0f, 1.0f, 1.0f, opening_loading_alpha(t));
        glEnable(GL_BLEND);
        overlay_image(assets.loading_texture);
        glPopAttrib();
    }
    // Past 18.5 s the alpha exceeds 1 and the GL clamps it.
    if (opening_title_drawn(t))
        overlay_image_subtract(assets.tusse_texture, opening_title_alpha(t));
}

void closing_scene_draw(float t, const ShowAssets& assets)
{
    // No clear and no viewport of its own: the opaque picture hides the
    // previous frame, and the viewport is the window as the last scene left it.
    overlay_image(assets.mothefuckas_texture);
    overlay_flash(closing_flash(t));
    if (closing_fade_drawn(t))
        overlay_fade(closing_fade(t));
}
