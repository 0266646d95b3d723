// Stands in for a window manager in the middle of taking over the screen: it
// redirects the root window's maps to itself, as a window manager does, and
// drops the first map request it gets, as one that is still starting can.
// Then it lets go of the screen and exits, leaving no window manager.
// Prints "ready" once it holds the redirect and "dropped" when it has lost
// a request; exits 1 if no request came within its wait.
// Usage: map_thief SECONDS_TO_WAIT
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>

int main(int argc, char** argv) {
    const double wait = argc > 1 ? std::atof(argv[1]) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    XSelectInput(display, DefaultRootWindow(display), SubstructureRedirectMask);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    const std::time_t start = std::time(nullptr);
    while (std::difftime(std::time(nullptr), start) < wait) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapRequest) {
                std::printf("dropped\n");
                std::fflush(stdout);
                XCloseDisplay(display);
                return 0;
            }
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    XCloseDisplay(display);
    return 1;
}
