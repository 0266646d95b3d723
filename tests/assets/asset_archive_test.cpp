#include "assets/memfile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/assets/asset_stage.h"
#include "tools/rarwrite/rarwrite.h"

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// "vazov.tmp" is asked first, with the build's password; what it lacks, or
// cannot give, comes from the data folder.
TEST(AssetOpen, TakesTheArchiveBeforeTheDataFolder) {
    AssetStage stage;
    stage.put("both.txt", "loose");
    stage.put("loose.txt", "loose only");
    const RarWriteEntry entries[] = {{"both.txt", bytes("archived"), 0x00210000},
                                     {"models/x.kro", bytes(std::string(3000, 'k')), 0x00210000}};
    const struct {
        const char* password;
        const char* both;
        const char* models;
    } cases[] = {
        {TUSSE_ARCHIVE_PASSWORD, "archived", "3000 k"},
        {"anotherpasswordabc", "loose", "(none)"},
    };
    for (const auto& c : cases) {
        RarWriteOptions options;
        options.password = c.password;
        ASSERT_EQ(rarwrite_to_file(entries, options, "vazov.tmp"), RarWriteStatus::ok);
        EXPECT_EQ(open_text("both.txt"), c.both) << c.password;
        std::string models = open_text("models/x.kro");
        EXPECT_EQ(models == std::string(3000, 'k') ? "3000 k" : models, c.models) << c.password;
        EXPECT_EQ(open_text("loose.txt"), "loose only") << c.password;
        EXPECT_EQ(open_text("missing.txt"), "(none)") << c.password;
    }
}
