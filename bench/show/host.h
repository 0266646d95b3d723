// What the show benchmark asks of the system it runs on.
#pragma once

// Headless GL and silent sound where the platform layer can be told so.
void bench_host_prepare();
// The process's peak resident memory; negative where it is not measured.
double bench_peak_memory_mib();
