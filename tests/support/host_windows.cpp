#include "tests/support/host.h"

// Windows has no headless window: the tests draw in a window on the desktop
// (under Wine, the X server the tests run on), on the real sound device.
void host_headless(HostAsked) {}

void host_silent(HostAsked) {}

double host_peak_memory_mib() {
    return -1.0;
}
