#include <sys/resource.h>

#include <cstdlib>

#include "tests/support/host.h"

// SDL's offscreen driver and silent sound.
void host_headless(HostAsked asked) {
    setenv("SDL_VIDEODRIVER", "offscreen", asked == HostAsked::replaced);
}

void host_silent(HostAsked asked) {
    setenv("SDL_AUDIODRIVER", "dummy", asked == HostAsked::replaced);
}

double host_peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
