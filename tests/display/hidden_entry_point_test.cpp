// Run with the entry-point hiding shim preloaded: TUSSE_HIDE_ENTRY_POINT
// names the driver's entry point and TUSSE_TEST_MISSING the one of the
// eleven that stands on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/gl_ext.h"
#include "platform/window.h"
#include "tests/display/entry_points.h"
#include "tests/support/gl_fixture.h"

TEST(HiddenEntryPoint, LoadingFailsAtThatNameAndFetchesNothingAfterIt) {
    const char* missing = std::getenv("TUSSE_TEST_MISSING");
    ASSERT_NE(missing, nullptr) << "run through ctest, with the shim preloaded";
    ASSERT_TRUE(test_gl_open_context());
    EXPECT_EQ(plat_gl_proc_address(missing), nullptr);

    EXPECT_FALSE(gl_extensions_load());
    void* slots[11];
    gl_ext_slots(slots);
    bool reached = false;
    for (int i = 0; i < 11; ++i) {
        reached = reached || std::strcmp(entry_point_names[i], missing) == 0;
        EXPECT_EQ(slots[i] == nullptr, reached) << entry_point_names[i];
    }
    EXPECT_TRUE(reached);
}
