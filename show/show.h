// The show driver: start-up, the frame loop, the four scenes and shutdown.
// The `tusse` program is show_run(); other programs that play the same show
// (the offline capture) put the pieces together themselves.
#pragma once
#include <cstdint>

struct Mesh;
struct RenderTarget;

constexpr int show_point_count = 1024;
// The second object scene's glow draws mip_target's levels 1 to this one.
constexpr int show_glow_last_level = 3;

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
// soundtrack streaming. A failure never returns: it tears down what it must
// and ends the process through fatal_error.
void show_startup();
// The scene that t selects, into the back buffer.
void show_frame_draw(float t);
// glFlush and the swap.
void show_present();
// The end of a frame: the quit message past 90 s, the message pump and the
// Escape poll. False when the show is to end.
bool show_events(float t);
// Music stopped, display closed: what every ending does before its goodbye.
void show_teardown();

// The whole program: start-up, the loop, the exit sequence with the farewell box.
int show_run();
