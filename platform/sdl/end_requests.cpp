// Ends asked for by signals, and a guard process that gives the desktop its
// display mode back however the show ends. A signal handler cannot restore
// the mode itself: that takes SDL and Xlib, neither safe in a handler (and
// useless after SIGKILL or a fault inside Xlib). The guard has its own
// connection to the display and acts only when the show is gone.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/end_request.h"
#include "platform/sdl/internal.h"
#include "platform/window.h"

namespace {

constexpr int end_signals[] = {SIGTERM, SIGINT, SIGHUP};

void end_signal(int number) {
    if (end_request_post())
        return;
    // Ended now, by the signal itself (blocked until the handler returns).
    signal(number, SIG_DFL);
    raise(number);
}

pid_t guard_pid = -1;
int guard_control = -1;  // our end of its socket: 'q' when the guard is no longer needed

struct CrtcSaved {
    RRCrtc crtc;
    RRMode mode;
    int x, y;
    Rotation rotation;
    std::vector<RROutput> outputs;
};

struct ScreenSaved {
    int width, height, mm_width, mm_height;
    std::vector<CrtcSaved> crtcs;
};

ScreenSaved screen_read(Display* display) {
    const int screen = DefaultScreen(display);
    ScreenSaved saved{DisplayWidth(display, screen), DisplayHeight(display, screen), DisplayWidthMM(display, screen),
                      DisplayHeightMM(display, screen), {}};
    int events, errors;
    if (!XRRQueryExtension(display, &events, &errors))
        return saved;
    XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
    for (int i = 0; resources && i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (!info)
            continue;
        saved.crtcs.push_back({resources->crtcs[i], info->mode, info->x, info->y, info->rotation,
                         std::vector<RROutput>(info->outputs, info->outputs + info->noutput)});
        XRRFreeCrtcInfo(info);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    return saved;
}

// As xrandr does it: the changed outputs off, the screen at its old size
// (a mode change may have resized it), then the old modes.
void screen_restore(Display* display, const ScreenSaved& saved) {
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (!resources)
        return;
    std::vector<const CrtcSaved*> changed;
    for (const CrtcSaved& before : saved.crtcs) {
        XRRCrtcInfo* now = XRRGetCrtcInfo(display, resources, before.crtc);
        if (!now || now->mode != before.mode || now->x != before.x || now->y != before.y ||
            now->rotation != before.rotation) {
            changed.push_back(&before);
            XRRSetCrtcConfig(display, resources, before.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        }
        if (now)
            XRRFreeCrtcInfo(now);
    }
    XRRSetScreenSize(display, root, saved.width, saved.height, saved.mm_width, saved.mm_height);
    XRRFreeScreenResources(resources);
    resources = XRRGetScreenResources(display, root);
    for (const CrtcSaved* before : changed)
        if (resources)
            XRRSetCrtcConfig(display, resources, before->crtc, CurrentTime, before->x, before->y, before->mode,
                             before->rotation, const_cast<RROutput*>(before->outputs.data()),
                             int(before->outputs.size()));
    if (resources)
        XRRFreeScreenResources(resources);
    XSync(display, False);
}

// The guard's requests that the server refuses are only not done.
int error_ignore(Display*, XErrorEvent*) {
    return 0;
}

// The guard, in the child: it reads the modes as they are, says it is
// ready, and waits for the show's word or its end (the socket's end of file).
[[noreturn]] void guard_run(int control, int ready) {
    // A Ctrl+C at the terminal reaches the whole group: the show decides.
    // A show that stopped waiting for the word "ready" is no reason to die.
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        signal(number, SIG_IGN);
    // Only its two ends stay open: a copy of the show's own display
    // connection would keep the show's window alive after the show.
    const int control_high = fcntl(control, F_DUPFD, 10), ready_high = fcntl(ready, F_DUPFD, 10);
    dup2(control_high, 3);
    dup2(ready_high, 4);
    close_range(5, ~0u, 0);
    XSetErrorHandler(error_ignore);
    Display* display = XOpenDisplay(nullptr);
    const ScreenSaved saved = display ? screen_read(display) : ScreenSaved{};
    const char yes = 'r';
    (void)!write(4, &yes, 1);
    close(4);
    char word = 0;
    while (read(3, &word, 1) < 0 && errno == EINTR) {
    }
    if (word != 'q' && display)
        screen_restore(display, saved);
    _exit(0);
}

}  // namespace

void plat_end_requests_catch() {
    // SDL's own handlers would turn these into a quit event that nothing
    // reads while the show starts up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = end_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : end_signals)
        sigaction(number, &action, nullptr);
}

void sdl_mode_guard_start() {
    if (guard_pid > 0)
        return;
    // A socket, so that telling a guard that was killed meanwhile is an
    // error to ignore rather than SIGPIPE.
    int control[2], ready[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0)
        return;
    if (pipe2(ready, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        return;
    }
    const pid_t pid = fork();
    if (pid == 0)
        guard_run(control[0], ready[1]);
    close(control[0]);
    close(ready[1]);
    if (pid < 0) {
        close(control[1]);
        close(ready[0]);
        return;
    }
    guard_pid = pid;
    guard_control = control[1];
    // The modes must be read before they change. A guard that could not
    // reach the display says it is ready all the same (it has nothing to
    // put back); one that died closed its end. Either way the wait ends.
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 5000) < 0 && errno == EINTR) {
    }
    close(ready[0]);
}

void sdl_mode_guard_stop() {
    if (guard_pid <= 0)
        return;
    const char done = 'q';
    (void)!send(guard_control, &done, 1, MSG_NOSIGNAL);
    close(guard_control);
    while (waitpid(guard_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    guard_pid = -1;
    guard_control = -1;
}
