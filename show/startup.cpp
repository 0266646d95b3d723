// Start-up in its fixed order, the failures that can end it, and the end of
// the show.
#include <cstdlib>
#include <iterator>

#include "assets/memfile.h"
#include "assets/picture.h"
#include "display/display.h"
#include "display/frame.h"
#include "display/gl_ext.h"
#include "effects/feedback.h"
#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/render_target.h"
#include "mesh/mesh.h"
#include "music/music.h"
#include "platform/gl_warm_up.h"
#include "platform/window.h"
#include "show/gl_states.h"
#include "show/show.h"

ShowAssets show_assets;

void fatal_error(const char* text)
{
    plat_message_box(text, nullptr);
    std::exit(1);
}

namespace {

// What has been opened, so that a failure tears down exactly that much.
enum class Opened { nothing, display, music };

[[noreturn]] void startup_fail(Opened opened, const char* text)
{
    // The sound device is released by music_stop together with the
    // soundtrack; a failed music_open still leaves the device to release.
    asset_prefetch_stop();
    if (opened == Opened::music)
        music_stop();
    if (opened != Opened::nothing)
        display_close();
    fatal_error(text);
}

int32_t picture_load(const char* name)
{
    int32_t texture = texture_load(name, 0);
    if (texture == -1)
        startup_fail(Opened::music, "kunne ikke åpne fett bilde");
    return texture;
}

Mesh* object_load(const char* name)
{
    Mesh* mesh = mesh_load(name);
    if (!mesh)
        startup_fail(Opened::music, "kunne ikke åpne fett objekt");
    return mesh;
}

// The show's render targets at the render scale: each N times larger each
// way than at scale 1. Any made before are deleted.
void targets_make()
{
    ShowAssets& a = show_assets;
    const int scale = render_scale;
    const float aspect = 4.0f / 3.0f;
    render_target_delete(a.object_target);
    render_target_delete(a.mip_target);
    a.object_target = render_target_create(512 * scale, 256 * scale, aspect, 0, 0);
    a.mip_target = render_target_create(512 * scale, 256 * scale, aspect, 0, 1);
    // Every capture rebuilds the levels below the top one; nothing samples
    // those past the glow's last, so they are not made at all.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, show_glow_last_level + show_glow_shift(scale));
    feedback_zoom_init(256 * scale, 256 * scale);
    a.target_scale = scale;
}

// The loading picture stays on screen until the first frame replaces it.
void loading_frame_show(int32_t texture)
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    overlay_image(texture);
    show_present();
}

}  // namespace

void show_startup(int scale)
{
    ShowAssets& a = show_assets;
    // Before any window: the cloud depends only on the unseeded generator.
    particles_init(a.points, show_point_count, 200.0f);
    // The first two look-ups, which the archive answers only after unpacking
    // all it holds, run while the display opens.
    const char* const soundtrack = "doviror.ogg";
    const char* const loading_picture = "loading.jpg";
    const char* const first_assets[] = {soundtrack, loading_picture};
    asset_prefetch(first_assets);

    plat_gl_warm_up(show_gl_states, std::size(show_gl_states));
    if (!display_open("TUSSE!!!!1", frame_width, frame_height, 32, 32, scale))
        startup_fail(Opened::nothing, "kunne ikke lage bartevindu");
    if (!gl_extensions_load())
        startup_fail(Opened::display, "kunne ikke bruke fet opengl-extension");
    if (!audio_open(display_window))
        startup_fail(Opened::display, "kunne ikke åpne fet lyd");
    if (!music_open(soundtrack, 0.0f))
        startup_fail(Opened::music, "kunne ikke åpne fet lyd 2.0");

    a.loading_texture = picture_load(loading_picture);
    loading_frame_show(a.loading_texture);

    a.cylinder = object_load("cylinder01.kro");
    a.sphere = object_load("sphere01.kro");
    // A copy that could not be made would crash the first deformation.
    a.sphere_copy = mesh_clone(a.sphere);
    if (!a.sphere_copy)
        startup_fail(Opened::music, "kunne ikke åpne fett objekt");

    // Each picture is looked up while the one before it is decoded and
    // uploaded; the first failure still ends start-up at that picture.
    const char* const pictures[] = {"fjomp.jpg", "yo_plus.jpg", "tusse.jpg",
                                    "veldig_kule.jpg", "greets.jpg", "mothefuckas.jpg"};
    int32_t* const picture_textures[] = {&a.fjomp_texture, &a.yo_plus_texture, &a.tusse_texture,
                                         &a.veldig_kule_texture, &a.greets_texture, &a.mothefuckas_texture};
    asset_prefetch(pictures);
    for (size_t i = 0; i < std::size(pictures); i++)
        *picture_textures[i] = picture_load(pictures[i]);

    targets_make();

    // The sphere is drawn scaled; its normals must be renormalised.
    glEnable(GL_NORMALIZE);
    music_start();
}

void show_scale_follow()
{
    const int before = show_assets.target_scale;
    if (before == render_scale || before < 1)
        return;
    targets_make();
    // The closing scene draws in the viewport the frames before it left.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(viewport[0] * render_scale / before, viewport[1] * render_scale / before,
               viewport[2] * render_scale / before, viewport[3] * render_scale / before);
}

void show_teardown()
{
    music_stop();
    display_close();
}

int show_run()
{
    // Before anything opens: a request to end during start-up ends the
    // process there and then, however long start-up is blocked.
    plat_end_requests_catch();
    // The display mode's own pixels, as the window is shown.
    show_startup(1);
    plat_end_requests_as_messages(true);
    for (;;) {
        float t = music_time();
        show_frame_draw(t);
        show_present();
        if (!show_events(t))
            break;
    }
    plat_end_requests_as_messages(false);
    show_teardown();
    plat_message_box("Frigi minnet ditt sjøl, taper", "In your face");
    return 0;
}
