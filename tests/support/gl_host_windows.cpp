#include "tests/support/gl_host.h"

// Windows has no headless window: the tests draw in a window on the desktop
// (under Wine, the X server the tests run on).
void test_gl_headless() {}
