/*
 * Exact, case-sensitive linear search of the WGL table; `name` must not be null.
 */
#include <cstring>

#include "platform/gl_backend.h"

const WglName* gl_wgl_name(const char* name) {
    for (const WglName& entry : gl_wgl_names)
        if (std::strcmp(entry.wgl, name) == 0)
            return &entry;
    return nullptr;
}
