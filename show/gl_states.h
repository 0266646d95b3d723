// The GL states the show draws with, packed as the layer over OpenGL ES
// keys its programs, gathered from a whole capture of the show. Start-up
// gives them to the platform, so that on the layer their programs are built
// while the loading picture is up, not in the show's first frames. A state
// missing here is built at first use; one that the show no longer draws
// with costs a program that is never used.
#pragma once
#include <cstdint>

inline constexpr uint64_t show_gl_states[] = {
    0x144000000c5, 0x144000000cd, 0x4004, 0x5144000080c5,
    0x5144000080cd, 0x68000, 0x68004, 0x6c004,
    0x6c02c, 0x78004, 0x7c004};
