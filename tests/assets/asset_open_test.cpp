#include "assets/memfile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/assets/asset_stage.h"

namespace {

std::string contents(const MemFile* file) {
    return std::string(reinterpret_cast<const char*>(file->data), file->size);
}

}  // namespace

TEST(AssetOpen, ReadsTheDataFolderWhenThereIsNoArchive) {
    AssetStage stage;
    stage.put("loading.jpg", "not really a picture");
    stage.put("models/x.kro", "KRO0");
    stage.put("empty.bin", "");
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {{"loading.jpg", "not really a picture"}, {"models/x.kro", "KRO0"}, {"empty.bin", ""}};
    for (const auto& c : cases) {
        MemFile* file = asset_open(c.name);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(file->position, 0u);
        EXPECT_EQ(contents(file), c.expected);
        uint8_t byte;
        EXPECT_EQ(memfile_read(&byte, 1, 1, file), c.expected.empty() ? 0u : 1u);
        memfile_free(file);
    }
    EXPECT_EQ(asset_open("missing.jpg"), nullptr);
    EXPECT_EQ(asset_open("models"), nullptr) << "a folder is not an asset";
    EXPECT_EQ(asset_open(nullptr), nullptr);
}

// Names stay inside the data folder, even where a file lies at the other end.
TEST(AssetOpen, RefusesNamesThatLeaveTheDataFolderOrDoNotFit) {
    AssetStage stage;
    stage.put("../secret.txt", "outside");
    stage.put("x..y.txt", "inside");
    stage.put(std::string(250, 'n'), "longest");
    stage.put(std::string(251, 'n'), "too long");
    const std::string absolute = (stage.root / "secret.txt").string();
    const struct {
        std::string name;
        bool opens;
    } cases[] = {
        {"../secret.txt", false},
        {"models/../../secret.txt", false},
        {"..\\secret.txt", false},
        {"./../secret.txt", false},
        {absolute, false},
        {"\\secret.txt", false},
        {"C:secret.txt", false},
        {"", false},
        {std::string(251, 'n'), false},
        {std::string(250, 'n'), true},
        {"x..y.txt", true},
        {"./x..y.txt", true},
    };
    for (const auto& c : cases) {
        MemFile* file = asset_open(c.name.c_str());
        EXPECT_EQ(file != nullptr, c.opens) << c.name;
        if (file) memfile_free(file);
    }
}
