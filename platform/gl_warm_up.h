// The GL states a program draws with, given ahead of its first frames so
// that a GL that builds something for each state (the layer over OpenGL ES
// builds a program) can build it before the state is first drawn with. The
// driver's own GL has no use for them.
#pragma once
#include <cstddef>
#include <cstdint>

// `states` (kept, not copied) are packed state keys as the layer over
// OpenGL ES packs them, gathered from a capture of the program; a state not
// among them is built at first use. A later call replaces the list.
void plat_gl_warm_up(const uint64_t* states, std::size_t count);

// The list last given (null and 0 before any), for the GL back end.
struct GlWarmUpList {
    const uint64_t* states;
    std::size_t count;
};
GlWarmUpList gl_warm_up_list();
