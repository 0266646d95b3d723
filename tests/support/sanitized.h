// Whether this build runs under a sanitizer (tests/CMakeLists.txt says so):
// there the whole-program tests play short ranges of the show, whose code
// paths are the same, and the release build plays it whole.
#pragma once

#ifdef TUSSE_SANITIZED
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
