// Run with MESA_GL_VERSION_OVERRIDE=1.2: a driver with GL_ARB_multitexture
// whose GL version predates the core multitexture names.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "display/gl_ext.h"
#include "platform/window.h"
#include "tests/display/entry_points.h"
#include "tests/support/gl_fixture.h"

TEST(OldDriver, CoreNameOfMultitextureIsMissingAndLoadingStopsThere) {
    ASSERT_TRUE(test_gl_open_context());
    ASSERT_EQ(std::strncmp(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "1.2", 3), 0)
        << "run with MESA_GL_VERSION_OVERRIDE=1.2";
    EXPECT_NE(plat_gl_proc_address("glActiveTextureARB"), nullptr);
    EXPECT_NE(plat_gl_proc_address("glMultiTexCoord2fvARB"), nullptr);
    EXPECT_EQ(plat_gl_proc_address("glMultiTexCoord2fv"), nullptr);
    EXPECT_EQ(plat_gl_proc_address("glBlendFuncSeparate"), nullptr);

    EXPECT_FALSE(gl_extensions_load());
    void* slots[11];
    gl_ext_slots(slots);
    EXPECT_NE(slots[0], nullptr);
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(slots[i], nullptr) << entry_point_names[i];
}
