// Runs a stretch of a test with the program's own threads allowed or not
// (TUSSE_NO_THREADS, as the platform layer reads it), whatever the test run
// was started with; the setting found comes back at the end.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

class ThreadsSetting {
public:
    explicit ThreadsSetting(bool threads) {
        if (const char* found = std::getenv("TUSSE_NO_THREADS")) previous_ = found;
        if (threads)
            unsetenv("TUSSE_NO_THREADS");
        else
            setenv("TUSSE_NO_THREADS", "1", 1);
    }
    ~ThreadsSetting() {
        if (previous_)
            setenv("TUSSE_NO_THREADS", previous_->c_str(), 1);
        else
            unsetenv("TUSSE_NO_THREADS");
    }
    ThreadsSetting(const ThreadsSetting&) = delete;
    ThreadsSetting& operator=(const ThreadsSetting&) = delete;

private:
    std::optional<std::string> previous_;
};
