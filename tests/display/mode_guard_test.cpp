// Under Xvfb (tests/scripts/x-session.sh), through SDL's X11 driver: the desktop's
// display mode comes back however the process that changed it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "display/display.h"
#include "tests/support/desktop_mode.h"

namespace {

class ModeGuard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server: run under tests/scripts/x-session.sh";
        ASSERT_TRUE(desktop.ok()) << "the server refused a desktop mode of 600x400";
    }
    DesktopMode desktop{600, 400};
};

TEST_F(ModeGuard, DisplayCloseGivesTheDesktopItsMode) {
    ASSERT_TRUE(display_open("TUSSE!!!!1", 640, 480, 32, 32, 1));
    EXPECT_EQ(desktop.current(), "640x480");
    display_close();
    EXPECT_TRUE(desktop.wait_for("600x400", 5)) << desktop.current();
}

// A process that dies with the show's mode set, by each way there is to die
// without a word: the mode still comes back.
TEST_F(ModeGuard, ADeathWithTheModeChangedGivesTheDesktopItsMode) {
    struct Case {
        const char* name;
        int signal;
    };
    for (Case c : {Case{"killed", SIGKILL}, Case{"segmentation fault", SIGSEGV}, Case{"abort", SIGABRT},
                   Case{"arithmetic fault", SIGFPE}, Case{"quit", SIGQUIT}}) {
        SCOPED_TRACE(c.name);
        int opened[2];
        ASSERT_EQ(pipe(opened), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(opened[0]);
            const char word = display_open("TUSSE!!!!1", 640, 480, 32, 32, 1) ? 'y' : 'n';
            (void)!write(opened[1], &word, 1);
            const rlimit no_core{0, 0};  // no core files from the test
            setrlimit(RLIMIT_CORE, &no_core);
            signal(c.signal, SIG_DFL);
            raise(c.signal);
            _exit(0);
        }
        close(opened[1]);
        char word = 0;
        EXPECT_EQ(read(opened[0], &word, 1), 1);
        close(opened[0]);
        EXPECT_EQ(word, 'y');
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(desktop.wait_for("600x400", 5)) << desktop.current();
    }
}

}  // namespace
