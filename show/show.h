// The show driver: start-up, the frame loop, the four scenes and shutdown.
// The `tusse` program is show_run(); other programs that play the same show
// (the offline capture) put the pieces together themselves.
#pragma once
#include <cstdint>

struct Mesh;
struct RenderTarget;

constexpr int show_point_count = 1024;
// The second object scene's glow draws mip_target's levels 1 to this one,
// at render scale 1.
constexpr int show_glow_last_level = 3;

// How many levels further down the glow is drawn at a render scale: a
// target N times larger each way has the same picture N's power of two
// levels down, so each glow keeps its size on the screen.
constexpr int show_glow_shift(int scale)
{
    int shift = 0;
    while ((2 << shift) <= scale)
        ++shift;
    return shift;
}

// Everything loaded at start-up, in the order it is made; never freed.
struct ShowAssets {
    float points[show_point_count * 3];
    int32_t loading_texture;
    Mesh* cylinder;
    Mesh* sphere;       // the rest shape for deformation, never drawn
    Mesh* sphere_copy;  // rewritten by mesh_deform every time it is drawn
    int32_t fjomp_texture;
    int32_t yo_plus_texture;
    int32_t tusse_texture;
    int32_t veldig_kule_texture;
    int32_t greets_texture;
    int32_t mothefuckas_texture;
    RenderTarget* object_target;
    RenderTarget* mip_target;
    int32_t target_scale;  // the render scale the targets were made at
};

extern ShowAssets show_assets;

// Each draws one complete frame into the back buffer without presenting it.
void opening_scene_draw(float t, const ShowAssets& assets);
void first_object_scene_draw(float t, const ShowAssets& assets);
void second_object_scene_draw(float t, const ShowAssets& assets);
void closing_scene_draw(float t, const ShowAssets& assets);

// Draws the cylinder and the deformed sphere with their own camera, fog and
// light into the current viewport; every attribute is left as it was.
void object_scene_render(Mesh* cylinder, const Mesh* sphere, Mesh* sphere_copy, float t, float wobble, float bounce);
// A positional light at (x, y, z) in the coordinates of the current model-view.
void light_set(int index, float x, float y, float z, bool enabled);

// A message box without owner or caption, then exit code 1.
[[noreturn]] void fatal_error(const char* text);

// Start-up steps 1 to 13: everything loaded, the loading picture shown, the
// soundtrack streaming, the frame drawn at render scale `scale` (see
// display_open). A failure never returns: it tears down what it must and
// ends the process through fatal_error.
void show_startup(int scale);
// The render targets remade at the display's render scale when it changed,
// the viewport the frames carry scaled with them; show_frame_draw calls it.
void show_scale_follow();
// The scene that t selects, into the back buffer.
void show_frame_draw(float t);
// glFlush and the swap.
void show_present();
// The end of a frame: the quit message past 90 s, the message pump and the
// Escape poll. False when the show is to end.
bool show_events(float t);
// A seek's preroll: the times of the frames that the picture at sound frame
// `frame` depends on, in order (the last frame of each earlier scene, then
// up to `show_preroll_own` frames before it in its own scene, all at the
// capture's frame times of 60 a second); returns how many.
constexpr int show_preroll_own = 2;
constexpr int show_preroll_most = 3 + show_preroll_own;
int show_preroll_times(uint64_t frame, float out[show_preroll_most]);
// The show goes on from sound frame `frame`: the soundtrack plays from there
// and the preroll is drawn, unpresented, so that the next frame drawn is the
// one a capture draws at that time.
void show_seek(uint64_t frame);
// Music stopped, display closed: what every ending does before its goodbye.
void show_teardown();

// The whole program: start-up, the loop, the exit sequence with the farewell box.
int show_run();
