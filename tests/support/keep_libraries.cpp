// LD_PRELOAD shim: libraries once loaded stay loaded until the process ends.
//
// The GL driver is opened with dlopen and closed again when the display
// closes. What it keeps until then (and never frees) is still there at exit,
// but the leak checker can no longer name the module it came from, so the
// suppressions by library name in tests/lsan.supp miss it and a clean run
// reports leaks from "<unknown module>". With dlclose a no-op the driver stays
// mapped: its globals still reach its blocks and its frames still symbolise.
// Every test program links it in (tests/CMakeLists.txt); program tests also
// preload it into the programs they start, in every build; under ASan they
// set ASAN_OPTIONS=verify_asan_link_order=0 as the shim comes before the
// runtime.

extern "C" __attribute__((visibility("default"))) int dlclose(void*) {
    return 0;
}
