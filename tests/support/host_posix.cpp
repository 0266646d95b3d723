/*
 * Takes the peak from getrusage, whose KiB on Linux become MiB.
 */
#include <sys/resource.h>

#include "tests/support/host.h"

double host_peak_memory_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}
