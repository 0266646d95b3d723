// The capture's children: how their end is told, the stall bound and a
// child that makes no progress.
#include "tools/capture/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

extern char** environ;

namespace {

pid_t start(const std::string& script) {
    pid_t pid = 0;
    EXPECT_EQ(process_spawn(&pid, {"/bin/sh", "-c", script}, nullptr, environ, true), 0);
    return pid;
}

TEST(CaptureProcess, EndsAreToldAsTheyWere) {
    const struct {
        const char* script;
        const char* told;
    } cases[] = {
        {"exit 0", ""},
        {"exit 3", "ffmpeg failed with exit code 3"},
        {"kill -ABRT $$", "ffmpeg was ended by signal 6 (Aborted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        int status = 0;
        ASSERT_EQ(process_wait(start(c.script), &status), ProcessEnd::exited);
        EXPECT_EQ(process_status_text("ffmpeg", status), c.told);
    }
}

// A child that neither ends nor changes the file watched is killed and
// reaped once the bound has passed.
TEST(CaptureProcess, ChildWithoutProgressIsKilledAfterTheBound) {
    const pid_t pid = start("exec sleep 600");
    int status = 0;
    EXPECT_EQ(process_wait(pid, &status, 0.2, "/nonexistent"), ProcessEnd::stuck);
    EXPECT_NE(kill(pid, 0), 0) << "it is still there";
}

TEST(CaptureProcess, StallBoundIsAMinuteUnlessSetToATime) {
    const struct {
        const char* value;  // null: not set
        double seconds;
    } cases[] = {{nullptr, 60.0}, {"1", 1.0}, {"2.5", 2.5}, {"0", 60.0}, {"-3", 60.0}, {"soon", 60.0}, {"5s", 60.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        if (c.value)
            setenv("TUSSE_CAPTURE_STALL_SECONDS", c.value, 1);
        else
            unsetenv("TUSSE_CAPTURE_STALL_SECONDS");
        EXPECT_EQ(process_stall_seconds(), c.seconds);
    }
    unsetenv("TUSSE_CAPTURE_STALL_SECONDS");
}

}  // namespace
