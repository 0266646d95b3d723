// Look-ups made ahead on a worker: what asset_open hands over must be what
// it would have found itself, whatever order the names are then asked in;
// and the same answers without threads, where nothing is looked up ahead.
#include <gtest/gtest.h>

#include <string>

#include "assets/memfile.h"
#include "tests/assets/asset_stage.h"
#include "tests/support/threads_setting.h"
#include "tools/rarwrite/rarwrite.h"

namespace {

// An archived entry, a loose file and a name found nowhere; with the worker
// and without threads.
class AssetPrefetch : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        stage_.put("loose.txt", "loose");
        stage_.put("both.txt", "loose both");
        const std::string archived(5000, 'a');
        const RarWriteEntry entries[] = {{"both.txt", {archived.begin(), archived.end()}, 0x00210000},
                                         {"tail.txt", {'t'}, 0x00210000}};
        RarWriteOptions options;
        options.password = TUSSE_ARCHIVE_PASSWORD;
        options.solid = true;
        ASSERT_EQ(rarwrite_to_file(entries, options, "vazov.tmp"), RarWriteStatus::ok);
    }
    void TearDown() override { asset_prefetch_stop(); }

    ThreadsSetting threads_{GetParam()};
    AssetStage stage_;
};

const char* const names[] = {"both.txt", "loose.txt", "missing.txt", "tail.txt"};
const std::string found[] = {std::string(5000, 'a'), "loose", "(none)", "t"};

}  // namespace

TEST_P(AssetPrefetch, HandsOverEachNameInTurn) {
    asset_prefetch(names);
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(open_text(names[i]), found[i]) << names[i];
    // Nothing is left ahead: the next look-ups are the caller's own.
    EXPECT_EQ(open_text("both.txt"), found[0]);
}

// Asked out of order, or for a name never listed, the opener drops what is
// ahead and still answers every name as it would without the worker.
TEST_P(AssetPrefetch, OtherOrdersStillFindEverything) {
    const struct {
        const char* first;
        const char* expected;
    } cases[] = {{"tail.txt", "t"}, {"loose.txt", "loose"}, {"unlisted.txt", "(none)"}, {nullptr, "(none)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first ? c.first : "null");
        asset_prefetch(names);
        EXPECT_EQ(open_text(c.first), c.expected);
        for (size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(open_text(names[i]), found[i]) << names[i];
    }
}

TEST_P(AssetPrefetch, StoppedOrReplacedListsLeaveLookUpsAsTheyWere) {
    asset_prefetch(names);
    asset_prefetch_stop();
    EXPECT_EQ(open_text("both.txt"), found[0]);
    asset_prefetch(names);
    const char* const other[] = {"loose.txt"};
    asset_prefetch(other);
    EXPECT_EQ(open_text("loose.txt"), "loose");
    EXPECT_EQ(open_text("tail.txt"), "t");
    asset_prefetch({});
    asset_prefetch_stop();
    EXPECT_EQ(open_text("missing.txt"), "(none)");
}

// Without threads a listed name is looked up only when asked for: a file
// changed after the list was given is found as it is then.
TEST(AssetPrefetchThreadless, LooksUpWhenAsked) {
    ThreadsSetting threads(false);
    AssetStage stage;
    stage.put("loose.txt", "as listed");
    const char* const listed[] = {"loose.txt"};
    asset_prefetch(listed);
    stage.put("loose.txt", "as asked");
    EXPECT_EQ(open_text("loose.txt"), "as asked");
}

INSTANTIATE_TEST_SUITE_P(Threads, AssetPrefetch, testing::Bool(),
                         [](const auto& info) { return info.param ? "worker" : "threadless"; });
