#include "bench/show/host.h"

// The Windows build runs on the real window and sound device.
void bench_host_prepare() {}

double bench_peak_memory_mib()
{
    return -1.0;
}
