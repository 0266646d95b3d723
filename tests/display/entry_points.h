// The eleven names the show fetches, in fetch order, beside the field each fills.
#pragma once
#include "display/gl_ext.h"


inline const char* const entry_point_names[11] = {
    "glActiveTextureARB",     "glMultiTexCoord2fv",   "wglChoosePixelFormatARB", "wglCreatePbufferARB",
    "wglGetPbufferDCARB",     "wglQueryPbufferARB",   "wglReleasePbufferDCARB",  "wglDestroyPbufferARB",
    "wglBindTexImageARB",     "wglReleaseTexImageARB", "glBlendEquationEXT",
};

// The fields of gl_ext in fetch order, as untyped pointers.
inline void gl_ext_slots(void* out[11]) {
    const GlExt& e = gl_ext;
    void* slots[11] = {
        reinterpret_cast<void*>(e.glActiveTextureARB),     reinterpret_cast<void*>(e.glMultiTexCoord2fv),
        reinterpret_cast<void*>(e.wglChoosePixelFormatARB), reinterpret_cast<void*>(e.wglCreatePbufferARB),
        reinterpret_cast<void*>(e.wglGetPbufferDCARB),      reinterpret_cast<void*>(e.wglQueryPbufferARB),
        reinterpret_cast<void*>(e.wglReleasePbufferDCARB),  reinterpret_cast<void*>(e.wglDestroyPbufferARB),
        reinterpret_cast<void*>(e.wglBindTexImageARB),      reinterpret_cast<void*>(e.wglReleaseTexImageARB),
        reinterpret_cast<void*>(e.glBlendEquationEXT),
    };
    for (int i = 0; i < 11; ++i)
        out[i] = slots[i];
}
