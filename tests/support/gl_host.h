// What the GL fixture asks of the system it runs on.
#pragma once

// Headless where the platform layer can be told so, even where a display
// exists: the same llvmpipe pixels everywhere.
void test_gl_headless();
