// Where a capture's time goes, stage by stage, for --stats: the wall time of
// each stage and the processor time of the thread that ran it.
#pragma once
#include <cstdint>
#include <cstdio>

enum class Stage { draw, raster, read, convert, sound, queue, pipe, count };

struct StageTotals {
    double wall[int(Stage::count)];
    double cpu[int(Stage::count)];
};

// A point in time on the calling thread; zero when stats are off.
struct StageMark {
    double wall, cpu;
};

void stats_enable();
StageMark stats_mark();
// Adds the time since `from` to `stage` and returns the new mark.
StageMark stats_add(Stage stage, StageMark from);
// Prints the totals per written frame, with the processor time of the
// encoder once it has been waited for.
void stats_print(std::FILE* out, int64_t frames);
