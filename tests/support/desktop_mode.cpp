/*
 * Adds a video mode of the asked size to the X server through RandR, puts the first output on it,
 * and gives the desktop its earlier mode and size back on destruction. The constructor keeps in
 * DesktopModeState what the destructor needs to undo the change. Success is judged by asking the
 * server again through current(), which wait_for() also polls, so both see the mode really in
 * force.
 */
#include "tests/support/desktop_mode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstring>
#include <thread>

struct DesktopModeState {
    Display* display = nullptr;
    RRMode mode = 0;
    RROutput output = 0;
    RRCrtc crtc = 0;
    RRMode before = 0;
    int width = 0, height = 0, mm_width = 0, mm_height = 0;  // the screen's, before
    bool ok = false;
};

namespace {

// A request the server refuses shows in what the test reads back; Xlib's own
// handler would end the test process.
int error_ignore(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

DesktopMode::DesktopMode(int width, int height) : state_(std::make_unique<DesktopModeState>()) {
    DesktopModeState& s = *state_;
    // The handler holds for the whole process, not for one connection, so it goes in before the
    // first request that could be refused.
    XSetErrorHandler(error_ignore);
    s.display = XOpenDisplay(nullptr);
    int events, errors;
    // On this and the next early return ok stays false, which is how a test learns that no mode
    // was set.
    if (!s.display || !XRRQueryExtension(s.display, &events, &errors)) return;
    const Window root = DefaultRootWindow(s.display);
    XRRScreenResources* resources = XRRGetScreenResources(s.display, root);
    if (!resources || resources->noutput < 1 || resources->ncrtc < 1) {
        if (resources) XRRFreeScreenResources(resources);
        return;
    }
    s.width = DisplayWidth(s.display, DefaultScreen(s.display));
    s.height = DisplayHeight(s.display, DefaultScreen(s.display));
    s.mm_width = DisplayWidthMM(s.display, DefaultScreen(s.display));
    s.mm_height = DisplayHeightMM(s.display, DefaultScreen(s.display));
    s.output = resources->outputs[0];
    s.crtc = resources->crtcs[0];
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.display, resources, s.crtc);
    // Zero means the CRTC was off; the destructor then leaves it off.
    s.before = crtc ? crtc->mode : 0;
    if (crtc) XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);

    // Timings of a 60 Hz mode; a virtual screen only reads the size.
    char name[] = "tusse-desktop";
    XRRModeInfo info{};
    info.width = unsigned(width);
    info.height = unsigned(height);
    // Refresh rate is dotClock / (hTotal * vTotal), so the clock is 60 times both totals: 800x600
    // gives 60 * 960 * 645 = 37152000.
    info.dotClock = 60ul * unsigned(width + 160) * unsigned(height + 45);
    info.hSyncStart = unsigned(width + 16);
    info.hSyncEnd = unsigned(width + 112);
    info.hTotal = unsigned(width + 160);
    info.vSyncStart = unsigned(height + 10);
    info.vSyncEnd = unsigned(height + 12);
    info.vTotal = unsigned(height + 45);
    info.name = name;
    info.nameLength = unsigned(std::strlen(name));
    s.mode = XRRCreateMode(s.display, root, &info);
    // A CRTC can drive an output only in a mode that output lists, so this comes before the
    // switch.
    XRRAddOutputMode(s.display, s.output, s.mode);
    XSync(s.display, False);
    // Fetched anew because the switch sends the list's configuration timestamp, and the server
    // turns down a stale one.
    resources = XRRGetScreenResources(s.display, root);
    s.ok = resources && XRRSetCrtcConfig(s.display, resources, s.crtc, CurrentTime, 0, 0, s.mode, RR_Rotate_0,
                                         &s.output, 1) == Success;
    if (resources) XRRFreeScreenResources(resources);
    XSync(s.display, False);
    // An accepted request is not enough: the size read back must match too, as "800x600" would.
    s.ok = s.ok && current() == std::to_string(width) + "x" + std::to_string(height);
}

DesktopMode::~DesktopMode() {
    DesktopModeState& s = *state_;
    if (!s.display) return;
    // The screen's own size and mode back for the tests after this one (a
    // mode change may have resized the screen).
    const Window root = DefaultRootWindow(s.display);
    if (XRRScreenResources* resources = XRRGetScreenResources(s.display, root)) {
        // The CRTC goes off first, since the server refuses a screen size that an active CRTC does
        // not fit in.
        XRRSetCrtcConfig(s.display, resources, s.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
        XRRSetScreenSize(s.display, root, s.width, s.height, s.mm_width, s.mm_height);
        XRRFreeScreenResources(resources);
    }
    if (XRRScreenResources* resources = XRRGetScreenResources(s.display, root)) {
        if (s.before) XRRSetCrtcConfig(s.display, resources, s.crtc, CurrentTime, 0, 0, s.before, RR_Rotate_0, &s.output, 1);
        XRRFreeScreenResources(resources);
    }
    // Only now is the added mode out of use; the server will not destroy one that a CRTC or output
    // still holds.
    if (s.mode) {
        XRRDeleteOutputMode(s.display, s.output, s.mode);
        XRRDestroyMode(s.display, s.mode);
    }
    XCloseDisplay(s.display);
}

bool DesktopMode::ok() const {
    return state_->ok;
}

// Gives "WIDTHxHEIGHT", or "none" without a display, without resources or with the CRTC off.
std::string DesktopMode::current() const {
    const DesktopModeState& s = *state_;
    std::string mode = "none";
    if (!s.display) return mode;
    XRRScreenResources* resources = XRRGetScreenResources(s.display, DefaultRootWindow(s.display));
    if (!resources) return mode;
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(s.display, resources, s.crtc)) {
        if (crtc->mode) mode = std::to_string(crtc->width) + "x" + std::to_string(crtc->height);
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return mode;
}

bool DesktopMode::wait_for(const std::string& mode, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (current() == mode) return true;
        // The time is checked after a look, so even zero seconds gets one comparison.
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
