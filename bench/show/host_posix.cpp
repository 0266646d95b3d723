#include <sys/resource.h>

#include <cstdlib>

#include "bench/show/host.h"

void bench_host_prepare()
{
    // SDL's offscreen driver and silent sound, unless the caller chose.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

double bench_peak_memory_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
