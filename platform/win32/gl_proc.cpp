// GL and WGL entry points through wglGetProcAddress. Its answer is believed:
// a WGL driver hands out only what it has, so an old GL version whose driver
// gives the names is accepted.
#include <windows.h>

#include <cstdint>

#include "platform/window.h"

void* plat_gl_proc_address(const char* name) {
    if (!name || !wglGetCurrentContext())
        return nullptr;
    auto address = reinterpret_cast<intptr_t>(wglGetProcAddress(name));
    // Some drivers answer a name they lack with a small number instead of
    // null; no function lives there.
    if (address >= -1 && address <= 3)
        return nullptr;
    return reinterpret_cast<void*>(address);
}

bool plat_gl_counts(PlatGlCounts*) {
    return false;  // the driver's GL, uncounted
}
