// How long the content build takes, part by part and whole (the build runs it
// every time the generator changes, in every preset).
#include <benchmark/benchmark.h>

#include <span>

#include "tools/content/content.h"
#include "tools/content/pictures.h"
#include "tools/content/song.h"
#include "tools/content/vorbis.h"

namespace {

// Holds the fonts open for one benchmark and closes them on every way out, early returns included.
// The order of the members matters: ok is set by opening fonts, which must already be initialised.
// Users check ok before drawing.
struct OpenFonts {
    Fonts fonts{};
    bool ok = fonts_open(fonts);
    ~OpenFonts() { fonts_close(fonts); }
};

void soundtrack_render(benchmark::State& state) {
    for (auto _ : state) {
        Bus mix = song_render();
        benchmark::DoNotOptimize(mix.samples.data());
    }
    state.counters["audio_s"] = kSongSeconds;
}

void soundtrack_encode(benchmark::State& state) {
    // Rendered once, outside the loop, so only the encoding is timed.
    Bus mix = song_render();
    size_t bytes = 0;
    for (auto _ : state) bytes = vorbis_encode(mix, 0.5f).size();
    state.counters["ogg_bytes"] = static_cast<double>(bytes);
}

void pictures_draw_and_encode(benchmark::State& state) {
    OpenFonts open;
    if (!open.ok) {
        state.SkipWithError("no DejaVu fonts");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // Starts again on each pass, so the counter shows the size of one full set of pictures and
        // not the sum over all passes.
        bytes = 0;
        // The spans give both tables one common type, which lets a single loop walk them in turn.
        for (std::span<const PictureRecipe> list : {std::span<const PictureRecipe>(kPictures), std::span<const PictureRecipe>(kTextures)})
            for (const PictureRecipe& recipe : list) bytes += content_jpeg(recipe.draw(open.fonts)).size();
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}

void archive_pack(benchmark::State& state) {
    OpenFonts open;
    Content content;
    // The fonts are tested first, so content_make never runs with fonts that failed to open.
    // Making the content stays outside the timed loop.
    if (!open.ok || !content_make(content, open.fonts, false)) {
        state.SkipWithError("content not made");
        return;
    }
    std::vector<uint8_t> archive;
    for (auto _ : state) rarwrite_to_memory(content.entries, content_archive_options("benchmarkpassword"), archive);
    state.counters["archive_bytes"] = static_cast<double>(archive.size());
}

// Everything the build step does but the file writes: both threads, then the archive.
void content_whole(benchmark::State& state) {
    OpenFonts open;
    if (!open.ok) {
        state.SkipWithError("no DejaVu fonts");
        return;
    }
    // Content and archive are new on each pass, so every pass starts from nothing, as a build
    // does, and the cost of freeing them is included.
    for (auto _ : state) {
        Content content;
        std::vector<uint8_t> archive;
        if (!content_make(content, open.fonts, false)) state.SkipWithError("content not made");
        rarwrite_to_memory(content.entries, content_archive_options("benchmarkpassword"), archive);
        benchmark::DoNotOptimize(archive.data());
    }
}

}  // namespace

BENCHMARK(soundtrack_render)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(soundtrack_encode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(pictures_draw_and_encode)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(archive_pack)->Unit(benchmark::kMillisecond)->Iterations(2);
// Real time, since part of the work happens on a second thread, which the main thread's processor
// time would leave out.
BENCHMARK(content_whole)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
