/*
 * Turns HostAsked into the platform layer's flag: true for replaced, false for kept.
 */
#include "tests/support/host.h"

#include "platform/sound.h"
#include "platform/window.h"

void host_headless(HostAsked asked) {
    plat_video_ask_headless(asked == HostAsked::replaced);
}

void host_silent(HostAsked asked) {
    plat_sound_ask_silent(asked == HostAsked::replaced);
}
