// Frame times of the show per scene on this machine's GL (Mesa llvmpipe on
// SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise), the time
// from start to the first presented frame, the peak memory, and the cost of
// each scene's passes measured alone. Runs in the stage folder, or in the
// folder named first: show_bench [STAGE]. With FROM TO COUNT after it
// (show_bench [STAGE] FROM TO COUNT) it draws COUNT frames spread over
// FROM..TO seconds and prints the start-up time and their CPU time only.
// --scale N first draws the show at render scale N (its frame 640N x 480N).
#include <GL/gl.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/host.h"

#include "display/display.h"
#include "effects/feedback.h"
#include "effects/overlay.h"
#include "effects/particles.h"
#include "effects/render_target.h"
#include "mesh/mesh.h"
#include "platform/window.h"
#include "show/show.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median;
    double p99;
};

Figures figures_of(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    return {samples[n / 2], samples[std::min(n - 1, static_cast<size_t>(std::ceil(0.99 * n)) - 1)]};
}

// Every frame is finished by the GL before the clock stops: llvmpipe draws
// on its own threads, so a frame is done only when glFinish returns.
double frame_ms(float t)
{
    auto start = Clock::now();
    show_frame_draw(t);
    show_present();
    glFinish();
    return ms_since(start);
}

double pass_ms(const std::function<void()>& pass, int repeats)
{
    glFinish();
    auto start = Clock::now();
    for (int i = 0; i < repeats; i++)
        pass();
    glFinish();
    return ms_since(start) / repeats;
}

struct Pass {
    const char* name;
    std::function<void()> draw;
};

struct SceneRange {
    const char* name;
    float from, to;
    std::vector<Pass> passes;
};

// `show_bench FROM TO COUNT` only draws COUNT frames spread over [FROM, TO)
// after start-up and prints nothing more: a fixed amount of work for a
// profiler or for comparing the processor time of two builds.
// With LP_NUM_THREADS=0 the GL draws on this thread, and its processor time
// per frame (printed) is all the drawing costs.
int frames_only(float from, float to, int count)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < count; i++)
        frame_ms(from + (to - from) * static_cast<float>(i) / static_cast<float>(count));
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    double cpu_ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    std::printf("%.3f ms of this thread's processor time a frame\n", cpu_ms / count);
    show_teardown();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    auto process_start = Clock::now();
    int scale = 1;
    if (argc >= 3 && std::string(argv[1]) == "--scale") {
        scale = std::atoi(argv[2]);
        if (scale < 1 || scale > 8) {
            std::fprintf(stderr, "show_bench: --scale wants 1 to 8\n");
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    // The stage folder, or the one named (where an unzipped Windows build sits).
    const bool frames_alone = argc == 4 || argc == 5;
    const bool named = argc == 2 || argc == 5;
    const char* stage = named ? argv[1] : TUSSE_STAGE_DIR;
    char** range = argv + (named ? 2 : 1);
    std::error_code error;
    std::filesystem::current_path(stage, error);
    if (error) {
        std::fprintf(stderr, "show_bench: no stage folder %s\n", stage);
        return 1;
    }
    // Headless and silent unless the caller chose.
    host_headless(HostAsked::kept);
    host_silent(HostAsked::kept);

    show_startup(scale);
    std::printf("render scale %d: frame %dx%d\n", scale, window_width, window_height);
    double startup_ms = ms_since(process_start);
    frame_ms(0.0f);
    double first_frame_ms = ms_since(process_start);
    if (frames_alone) {
        std::printf("start-up (to music_start): %.1f ms\n", startup_ms);
        std::printf("start to first presented show frame: %.1f ms\n", first_frame_ms);
        return frames_only(std::strtof(range[0], nullptr), std::strtof(range[1], nullptr), std::atoi(range[2]));
    }

    const ShowAssets& a = show_assets;
    const float t1 = 30.0f, t2 = 60.0f;
    const std::vector<SceneRange> scenes = {
        {"opening", 0.0f, 25.5f,
         {{"clear + particles_draw (1024 sprites)", [&] { show_frame_draw(0.0f); }},
          {"particles_draw alone", [&] { particles_draw(a.points, show_point_count, a.yo_plus_texture, 15.0f); }},
          {"overlay_image_subtract", [&] { overlay_image_subtract(a.tusse_texture, 1.0f); }}}},
        {"first object", 25.55f, 50.99f,
         {{"objects into object_target",
           [&] {
               render_target_begin(a.object_target);
               object_scene_render(a.cylinder, a.sphere, a.sphere_copy, t1, 0.0f, 0.0f);
               render_target_capture(a.object_target);
           }},
          {"feedback_zoom", [&] { feedback_zoom(0.2f, 0.3f, 0.2f, 0, static_cast<int>(a.object_target->texture)); }},
          {"overlay_image (full screen)", [&] { overlay_image(a.fjomp_texture); }},
          {"overlay_flash", [&] { overlay_flash(0.5f); }}}},
        {"second object", 51.0f, 76.79f,
         {{"object_scene_render, full window",
           [&] {
               glViewport(0, 0, window_width, window_height);
               object_scene_render(a.cylinder, a.sphere, a.sphere_copy, t2, 0.0f, 0.0f);
           }},
          {"mip_target capture (with mipmap build)", [&] { render_target_capture(a.mip_target); }},
          {"overlay_mip_level x3",
           [&] {
               for (int level = 1; level <= 3; level++)
                   overlay_mip_level(static_cast<int>(a.mip_target->texture), level);
           }},
          {"overlay_bars (50)", [&] { overlay_bars(50, t2, 1.0f, 1.0f, 0.1f); }},
          {"mesh_deform of the sphere",
           [&] {
               const float phase[3] = {0.5f, t2, -t2}, frequency[3] = {0.1f, 0.1f, 0.1f},
                           amplitude[3] = {0.3f, 0.3f, 0.3f};
               mesh_deform(a.sphere, a.sphere_copy, phase, frequency, amplitude);
           }}}},
        {"closing", 76.8f, 90.0f,
         {{"overlay_image + flash + fade",
           [&] {
               overlay_image(a.mothefuckas_texture);
               overlay_flash(0.5f);
               overlay_fade(0.5f);
           }}}},
    };

    const int frames = 300;
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("start-up (to music_start): %.1f ms\n", startup_ms);
    std::printf("start to first presented show frame: %.1f ms\n", first_frame_ms);
    // Where the GL counts its calls (the layer over OpenGL ES), per frame.
    PlatGlCounts counts{};
    const bool counted = plat_gl_counts(&counts);
    const uint64_t programs_at_first_frame = counts.programs;
    std::printf("\n%-14s %10s %10s %10s", "scene", "median ms", "p99 ms", "fps (p99)");
    std::printf(counted ? " %12s %12s\n" : "\n", "GL calls", "draws");
    for (const auto& scene : scenes) {
        std::vector<double> samples, calls, draws;
        // The scene state that carries over (lights, fog) settles in a few frames.
        for (int i = 0; i < 10; i++)
            frame_ms(scene.from);
        for (int i = 0; i < frames; i++) {
            samples.push_back(frame_ms(scene.from + (scene.to - scene.from) * i / frames));
            plat_gl_counts(&counts);
            calls.push_back(static_cast<double>(counts.calls));
            draws.push_back(static_cast<double>(counts.draws));
        }
        Figures f = figures_of(samples);
        std::printf("%-14s %10.2f %10.2f %10.0f", scene.name, f.median, f.p99, 1000.0 / f.p99);
        if (counted)
            std::printf(" %12.0f %12.0f", figures_of(calls).median, figures_of(draws).median);
        std::printf("\n");
        std::fflush(stdout);  // each scene's line as it comes: a slow GL can take minutes
    }
    if (counted && plat_gl_counts(&counts))
        std::printf("GL programs built: %llu by the first frame, %llu after it\n",
                    static_cast<unsigned long long>(programs_at_first_frame),
                    static_cast<unsigned long long>(counts.programs - programs_at_first_frame));
    std::printf("\npasses alone (mean ms over 50 calls)\n");
    for (const auto& scene : scenes) {
        for (const auto& pass : scene.passes)
            std::printf("  %-14s %-42s %8.3f\n", scene.name, pass.name, pass_ms(pass.draw, 50));
    }
    const double peak = host_peak_memory_mib();
    if (peak >= 0)
        std::printf("\npeak resident memory: %.1f MiB\n", peak);
    show_teardown();
    return 0;
}
