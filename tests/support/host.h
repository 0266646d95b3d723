// What the tests and benchmarks ask of the system they run on.
#pragma once

// Whether a driver the caller already asked for stays (a benchmark run on a
// real window) or is replaced (the tests' pixels, the same everywhere).
enum class HostAsked { replaced, kept };

// Headless GL where the platform layer has it, even where a display exists:
// the same llvmpipe pixels everywhere. Windows draws in a window on the
// desktop (under Wine, the X server the tests run on).
void host_headless(HostAsked asked);
// Silent sound where the platform layer has it.
void host_silent(HostAsked asked);
// The process's peak resident memory; negative where it is not measured.
double host_peak_memory_mib();
