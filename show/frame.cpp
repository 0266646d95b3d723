// One turn of the frame loop: draw what the time selects, present it, then
// the window's messages and the Escape key.
#include <GL/gl.h>

#include "display/display.h"
#include "platform/window.h"
#include "show/show.h"
#include "show/timeline.h"

void show_frame_draw(float t)
{
    show_scale_follow();
    switch (scene_select(t)) {
    case Scene::opening:
        opening_scene_draw(t, show_assets);
        break;
    case Scene::first_object:
        first_object_scene_draw(t, show_assets);
        break;
    case Scene::second_object:
        second_object_scene_draw(t, show_assets);
        break;
    case Scene::closing:
        closing_scene_draw(t, show_assets);
        break;
    }
}

void show_present()
{
    glFlush();
    display_swap();
}

bool show_events(float t)
{
    // The last frame is drawn and presented before the quit is seen, in this
    // frame's own pump.
    if (show_over(t))
        plat_post_quit(0);
    PlatMessage message;
    while (plat_message_peek(&message)) {
        show_window_proc(message);
        if (message.kind == PlatMessageKind::seek)
            show_seek(uint64_t(message.code));
        // Whatever was queued behind the quit stays there.
        if (message.kind == PlatMessageKind::quit)
            return false;
    }
    return !plat_escape_poll();
}
