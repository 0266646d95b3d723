#include "tools/capture/stats.h"

#include <sys/resource.h>

#include <ctime>

namespace {

struct Stats {
    bool on = false;
    // Stages run on two threads (the writer has `pipe`): each slot has one
    // writer, read once both have stopped.
    StageTotals totals{};
    double start = 0.0;
};
Stats stats;

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

const char* const names[] = {"draw", "raster", "read", "convert", "sound", "queue", "pipe"};
const char* const notes[] = {
    "scene code and GL calls, vertex work",
    "the GL driver filling the frame's pixels (on this thread)",
    "glReadPixels",
    "flip or scale into the written frame",
    "present, and the sound device's step with its streaming thread",
    "waiting for a free frame: the writer is behind",
    "writer thread: pipes to the encoder (waits included)",
};

double cpu_of(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

}  // namespace

void stats_enable() {
    stats.on = true;
    stats.start = seconds(CLOCK_MONOTONIC);
}

StageMark stats_mark() {
    if (!stats.on)
        return {0.0, 0.0};
    return {seconds(CLOCK_MONOTONIC), seconds(CLOCK_THREAD_CPUTIME_ID)};
}

StageMark stats_add(Stage stage, StageMark from) {
    if (!stats.on)
        return from;
    const StageMark now = stats_mark();
    stats.totals.wall[int(stage)] += now.wall - from.wall;
    stats.totals.cpu[int(stage)] += now.cpu - from.cpu;
    return now;
}

void stats_print(std::FILE* out, int64_t frames) {
    if (!stats.on || frames <= 0)
        return;
    const double per = 1e3 / double(frames);
    const double wall = seconds(CLOCK_MONOTONIC) - stats.start;
    std::fprintf(out, "stats: %lld frames written, %.1f s wall, ms a frame (wall / processor):\n",
                 static_cast<long long>(frames), wall);
    for (int i = 0; i < int(Stage::count); ++i)
        std::fprintf(out, "  %-8s %7.2f / %6.2f  %s\n", names[i], stats.totals.wall[i] * per,
                     stats.totals.cpu[i] * per, notes[i]);
    std::fprintf(out, "  this process %.2f, encoder %.2f processor ms a frame; %.2f ms wall a frame\n",
                 cpu_of(RUSAGE_SELF) * per, cpu_of(RUSAGE_CHILDREN) * per, wall * per);
}
