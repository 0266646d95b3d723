// Whether this build's whole-program tests play short ranges of the show
// (tests/CMakeLists.txt sets TUSSE_SHORT_RANGES). The sanitizer builds do: the
// sanitizers look for faults in code paths, which a short range walks as well
// as the whole show. So does the layer's build (gles): there what the show
// looks like over its whole length is held to the driver's, frame by frame,
// by ShowOnLayer. The release build plays the whole show.
#pragma once

#ifdef TUSSE_SHORT_RANGES
inline constexpr bool short_ranges = true;
#else
inline constexpr bool short_ranges = false;
#endif
