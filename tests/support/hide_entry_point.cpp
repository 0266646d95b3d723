// LD_PRELOAD shim: a driver that lacks one entry point.
//
// Mesa hands out every GL entry point and refuses to hide its extensions, so
// a test that needs a driver without, say, glBlendEquationEXT preloads this
// library and names the entry point in TUSSE_HIDE_ENTRY_POINT:
//
//     LD_PRELOAD=libtusse_hide_entry_point.so TUSSE_HIDE_ENTRY_POINT=glBlendEquationEXT ./tusse
//
// The window system's GetProcAddress (eglGetProcAddress, glXGetProcAddress,
// glXGetProcAddressARB) then answers null for that name and passes every
// other name on. Name the driver's entry point: the WGL names stand for
// their GLX or EGL equivalents (wglCreatePbufferARB is glXCreatePbuffer
// under X11, eglCreatePbufferSurface under EGL). Only this shim reads the
// variable; the program has no such switch. Under ASan, set
// ASAN_OPTIONS=verify_asan_link_order=0 as the shim comes before the runtime.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

bool hidden(const char* name) {
    const char* hide = std::getenv("TUSSE_HIDE_ENTRY_POINT");
    return name && hide && std::strcmp(name, hide) == 0;
}

template <typename Proc>
Proc next(const char* symbol) {
    return reinterpret_cast<Proc>(dlsym(RTLD_NEXT, symbol));
}

using ProcAddress = void (*)();

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ProcAddress eglGetProcAddress(const char* name) {
    static auto real = next<ProcAddress (*)(const char*)>("eglGetProcAddress");
    return hidden(name) || !real ? nullptr : real(name);
}

__attribute__((visibility("default"))) ProcAddress glXGetProcAddressARB(const unsigned char* name) {
    static auto real = next<ProcAddress (*)(const unsigned char*)>("glXGetProcAddressARB");
    return hidden(reinterpret_cast<const char*>(name)) || !real ? nullptr : real(name);
}

__attribute__((visibility("default"))) ProcAddress glXGetProcAddress(const unsigned char* name) {
    static auto real = next<ProcAddress (*)(const unsigned char*)>("glXGetProcAddress");
    return hidden(reinterpret_cast<const char*>(name)) || !real ? nullptr : real(name);
}
}
