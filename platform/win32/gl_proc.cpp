// GL and WGL entry points through wglGetProcAddress, handed out only when
// the driver really has them (gl_names.cpp says which gl* names count).
#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

#include "platform/gl_names.h"
#include "platform/window.h"

void* plat_gl_proc_address(const char* name) {
    if (!name || !wglGetCurrentContext())
        return nullptr;
    if (std::strncmp(name, "wgl", 3) != 0 && !gl_name_available(name))
        return nullptr;
    auto address = reinterpret_cast<intptr_t>(wglGetProcAddress(name));
    // Some drivers answer a name they lack with a small number instead of null.
    if (address >= -1 && address <= 3)
        return nullptr;
    return reinterpret_cast<void*>(address);
}
