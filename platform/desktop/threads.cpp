/*
 * Threads count as available unless TUSSE_NO_THREADS holds a non-empty value.
 */
#include <cstdlib>

#include "platform/threads.h"

bool plat_threads_available() {
    const char* off = std::getenv("TUSSE_NO_THREADS");
    return !off || !*off;
}
