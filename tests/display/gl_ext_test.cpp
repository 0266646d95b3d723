#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/gl_ext.h"
#include "platform/window.h"
#include "tests/display/entry_points.h"
#include "tests/support/gl_fixture.h"

namespace {

// A driver that has every name but one and remembers what it was asked.
std::vector<std::string> asked;
std::string lacking;
int fake_entry;

void* fake_lookup(const char* name) {
    asked.emplace_back(name);
    return lacking == name ? nullptr : &fake_entry;
}

}  // namespace

TEST(GlExtensionsLoad, StopsAtTheFirstMissingNameAndAsksForNoLaterOne) {
    GlExt saved = gl_ext;
    for (int missing = 0; missing <= 11; ++missing) {
        SCOPED_TRACE(missing < 11 ? entry_point_names[missing] : "none missing");
        gl_ext = GlExt{};
        asked.clear();
        lacking = missing < 11 ? entry_point_names[missing] : "";
        EXPECT_EQ(gl_extensions_load_with(fake_lookup), missing == 11);
        std::vector<std::string> expected(entry_point_names, entry_point_names + std::min(missing + 1, 11));
        EXPECT_EQ(asked, expected);
        void* slots[11];
        gl_ext_slots(slots);
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(slots[i], i < missing ? &fake_entry : nullptr) << entry_point_names[i];
    }
    gl_ext = saved;
}

class GlEntryPoints : public GlTest {};

TEST_F(GlEntryPoints, AllElevenLoadOnLlvmpipe) {
    ASSERT_TRUE(gl_extensions_load());
    void* slots[11];
    gl_ext_slots(slots);
    for (int i = 0; i < 11; ++i)
        EXPECT_NE(slots[i], nullptr) << entry_point_names[i];
}

TEST_F(GlEntryPoints, LookupHandsOutOnlyWhatTheDriverHas) {
    // Mesa would answer every one of these names with a stub.
    std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_EQ(extensions.find("GL_NV_register_combiners"), std::string::npos) << "this driver has it after all";
    struct Case {
        const char* name;
        bool present;
    };
    const Case cases[] = {
        {"glActiveTextureARB", true},
        {"glMultiTexCoord2fv", true},
        {"glMultiTexCoord4dvARB", !TUSSE_GL_LAYER},  // the driver's; the layer gives only what the show calls
        {"glBlendEquationEXT", true},
        {"wglCreatePbufferARB", true},
        {"wglBindTexImageARB", true},
        {"glCombinerParameterfNV", false},  // an extension llvmpipe lacks
        {"glBindTexture", false},           // GL 1.1: exported, never looked up
        {"glMultiTexCoord5f", false},
        {"glMultiTexCoord2", false},
        {"glMultiTexCoord2fvEXT", false},
        {"glNoSuchFunctionEXT", false},
        {"wglCreateBufferRegionARB", false},  // a WGL extension the driver lacks
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat_gl_proc_address(c.name) != nullptr, c.present) << (c.name ? c.name : "(null)");
}

TEST_F(GlEntryPoints, NothingWithoutACurrentContext) {
    plat_gl_make_current(nullptr, nullptr);
    EXPECT_EQ(plat_gl_proc_address("glActiveTextureARB"), nullptr);
    EXPECT_EQ(plat_gl_proc_address("wglCreatePbufferARB"), nullptr);
    ASSERT_TRUE(test_gl_open_context());
}
