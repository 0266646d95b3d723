// LD_PRELOAD shim: every frame the show presents takes TUSSE_SLOW_SWAP_MS
// milliseconds longer, as on a GL too slow for its screen's refreshes.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" void SDL_GL_SwapWindow(void* window) {
    using Swap = void (*)(void*);
    static const Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    static const int delay = [] {
        const char* text = std::getenv("TUSSE_SLOW_SWAP_MS");
        int ms = text ? std::atoi(text) : 0;
        return ms > 0 && ms < 1000 ? ms : 0;
    }();
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (real)
        real(window);
}
