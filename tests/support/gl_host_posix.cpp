#include <cstdlib>

#include "tests/support/gl_host.h"

void test_gl_headless() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
}
