#include "platform/threads.h"

// A page served without cross-origin isolation gets no shared memory, so no
// threads of its own.
bool plat_threads_available() {
    return false;
}
