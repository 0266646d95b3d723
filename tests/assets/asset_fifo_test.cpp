// The opener never waits on a FIFO, nor reads a device: neither as the archive nor as
// a loose file. Each look-up runs on a thread with a bounded wait; should one hang,
// the FIFOs get a writer, which lets it go, and the test fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/memfile.h"
#include "tests/assets/asset_stage.h"

namespace {

void release_readers(const std::vector<std::string>& fifos) {
    for (const std::string& f : fifos) {
        int fd = open(f.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
}

}  // namespace

TEST(AssetOpen, NeverWaitsOnAFifo) {
    const struct {
        const char* label;
        bool archive_fifo;
        bool loose_fifo;  // else data/x.txt is a regular file
        std::string expected;
        const char* archive_link = nullptr;  // the archive is a link to this device
    } cases[] = {
        {"FIFO archive, regular loose file", true, false, "loose"},
        {"no archive, FIFO loose file", false, true, "(none)"},
        {"both FIFOs", true, true, "(none)"},
        {"archive a link to a device that never ends", false, false, "loose", "/dev/zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AssetStage stage;
        std::vector<std::string> fifos;
        if (c.archive_fifo) fifos.push_back((stage.root / "vazov.tmp").string());
        if (c.loose_fifo) fifos.push_back((stage.root / "data" / "x.txt").string());
        else stage.put("x.txt", "loose");
        for (const std::string& f : fifos) ASSERT_EQ(mkfifo(f.c_str(), 0600), 0) << f;
        if (c.archive_link) std::filesystem::create_symlink(c.archive_link, stage.root / "vazov.tmp");
        // A detached thread: a look-up that never returns cannot hold the test.
        auto result = std::make_shared<std::promise<std::string>>();
        std::future<std::string> lookup = result->get_future();
        std::thread([result] { result->set_value(open_text("x.txt")); }).detach();
        bool in_time = lookup.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(in_time) << "the look-up waited on a FIFO";
        for (int tries = 0; !in_time && tries < 50; tries++) {
            release_readers(fifos);
            in_time = lookup.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
        }
        ASSERT_TRUE(in_time) << "the look-up never came back";
        EXPECT_EQ(lookup.get(), c.expected);
    }
}
