// A seek: the soundtrack plays on from a sound frame, and the frames that the
// picture there depends on are drawn first, unpresented, as the capture's
// preroll draws them before its range.
#include <GL/gl.h>

#include <iterator>

#include "music/music.h"
#include "music/ring_clock.h"
#include "show/show.h"
#include "show/timeline.h"

namespace {

// The capture's frames at 60 a second: 735 sound frames each.
constexpr uint64_t preroll_step = 735;

float frame_time(uint64_t j)
{
    return clock_seconds(j * preroll_step, 0.0f);
}

// The last frame before `start`, or none (false) when the show begins after it.
bool last_before(float start, uint64_t* j)
{
    uint64_t k = uint64_t(double(start) * 60.0) + 1;
    while (k > 0 && frame_time(k) >= start)
        --k;
    *j = k;
    return frame_time(k) < start;
}

}  // namespace

int show_preroll_times(uint64_t frame, float out[show_preroll_most])
{
    const float t = clock_seconds(frame, 0.0f);
    const Scene scene = scene_select(t);
    int count = 0;
    // What each earlier scene hands to the next is what its last frame left.
    for (const float start : scene_starts) {
        uint64_t j;
        if (start > t)
            break;
        if (last_before(start, &j))
            out[count++] = frame_time(j);
    }
    // Within its own scene a frame carries only what the one before it left
    // (each frame sets its state afresh from t, and the feedback target is
    // drawn over whole before it is fed back): the last frames before it.
    if (frame == 0)
        return count;
    const uint64_t before = (frame - 1) / preroll_step;
    for (uint64_t j = before >= show_preroll_own - 1 ? before - (show_preroll_own - 1) : 0; j <= before; ++j)
        if (scene_select(frame_time(j)) == scene)
            out[count++] = frame_time(j);
    return count;
}

void show_seek(uint64_t frame)
{
    if (!music_seek(frame))
        return;
    float times[show_preroll_most];
    const int count = show_preroll_times(frame, times);
    for (int i = 0; i < count; ++i)
        show_frame_draw(times[i]);
    glFlush();
}
