// The X screen's display mode as a desktop would have it before the show
// starts: a mode of its own, other than the show's 640x480, that the show
// must give back however it ends. Through RandR on the test's own display
// connection, which lives as long as the record (the server drops a mode
// when the client that made it leaves).
#pragma once
#include <memory>
#include <string>

struct DesktopModeState;

class DesktopMode {
public:
    // Switches the first output to a new width x height mode; ok() says
    // whether the server let it.
    DesktopMode(int width, int height);
    ~DesktopMode();
    DesktopMode(const DesktopMode&) = delete;
    DesktopMode& operator=(const DesktopMode&) = delete;
    bool ok() const;
    // The first output's mode now, as width x height ("none" without one).
    std::string current() const;
    // Polls until current() is `mode`; false after `seconds`.
    bool wait_for(const std::string& mode, double seconds) const;

private:
    std::unique_ptr<DesktopModeState> state_;
};
