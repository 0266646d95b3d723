// Cost of the effects on the machine's GL (llvmpipe headless): one call
// each, finished with glFinish so the driver's deferred work is counted.
// Read the median of the repetitions.
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "effects/feedback.h"
#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/render_target.h"
#include "tests/support/gl_fixture.h"

namespace {

// A picture texture as the show loads them: 512x512, mipmapped.
GLuint picture_texture() {
    std::vector<Rgba> texels(512 * 512);
    // Each channel keeps the low byte of its shifted index: red runs along the row and repeats
    // every 256 texels, green follows the row number, and blue steps every 8 texels. Texel 1000
    // gets red 232, green 1 and blue 125.
    for (int i = 0; i < 512 * 512; ++i)
        texels[i] = Rgba{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 9), static_cast<uint8_t>(i >> 3), 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Builds the full chain of levels, which the mipmapped minifying filter below needs for the
    // texture to be complete.
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// On failure the benchmark is already marked as skipped, so callers just return before making any
// GL call.
bool open_gl(benchmark::State& state) {
    if (test_gl_open())
        return true;
    state.SkipWithError("no GL context on SDL's offscreen driver");
    return false;
}

void feedback_zoom_call(benchmark::State& state) {
    if (!open_gl(state))
        return;
    RenderTarget* source = render_target_create(512, 256, 4.0f / 3.0f, 0, 0);
    // Fills the frame before the capture, so the source texture holds a known colour.
    test_gl_clear(0.2f, 0.5f, 0.8f);
    render_target_capture(source);
    feedback_zoom_init(256, 256);
    float t = 0;
    for (auto _ : state) {
        // Moves the arguments a little on each call: the first swings between -0.3 and 0.3, the
        // second between 0.1 and 0.5. Both follow t alone, so every repetition goes through the
        // same sequence.
        t += 0.01f;
        feedback_zoom(0.3f * std::sin(0.3f * t), 0.2f * (std::sin(0.1f * t) + 1) + 0.1f, 0.2f, 0,
                      static_cast<int>(source->texture));
        glFinish();
    }
    // The texture name is stored in the target, so it has to be read and deleted before the struct
    // goes.
    glDeleteTextures(1, &source->texture);
    delete source;
}

void full_screen_overlay(benchmark::State& state) {
    if (!open_gl(state))
        return;
    GLuint picture = picture_texture();
    // With this blend function each pixel drawn is mixed with what the frame already holds, so the
    // cost includes reading the frame back. Blending is switched off again below, so that
    // benchmarks run later do not inherit it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.5f);
    for (auto _ : state) {
        overlay_image(static_cast<int>(picture));
        glFinish();
    }
    glDisable(GL_BLEND);
    glDeleteTextures(1, &picture);
}

void particles_draw_1024(benchmark::State& state) {
    if (!open_gl(state))
        return;
    std::vector<float> points(1024 * 3);
    particles_init(points.data(), 1024, 200);
    GLuint picture = picture_texture();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The eye sits 150 units from the origin, well between the near plane at 1 and the far plane
    // at 1000.
    gluPerspective(60, 640.0 / 480.0, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(0, 0, 150, 0, 0, 0, 0, 1, 0);
    for (auto _ : state) {
        particles_draw(points.data(), 1024, static_cast<int>(picture), 15);
        glFinish();
    }
    // Puts both matrices back to identity and leaves the modelview matrix current, so later
    // benchmarks do not inherit this camera.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDeleteTextures(1, &picture);
}

void mipmapped_capture_512x256(benchmark::State& state) {
    if (!open_gl(state))
        return;
    // Created once before the loop, so only the capture is timed and not the allocation.
    RenderTarget* target = render_target_create(512, 256, 4.0f / 3.0f, 0, 1);
    for (auto _ : state) {
        render_target_capture(target);
        glFinish();
    }
    glDeleteTextures(1, &target->texture);
    delete target;
}

}  // namespace

// Real time matters because a software rasteriser such as llvmpipe draws on threads of its own,
// which the calling thread's processor time misses. The five repetitions are reported only as
// aggregates, the median among them.
BENCHMARK(feedback_zoom_call)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(full_screen_overlay)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(particles_draw_1024)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(mipmapped_capture_512x256)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK_MAIN();
