// The message queue, the Escape key, message boxes and the clock, kept by
// the page (window.js): its events are queued there as they come.
#include <emscripten.h>

#include "platform/web/internal.h"
#include "platform/window.h"

namespace {

// The page's message codes.
enum PageMessage { page_size = 1, page_close = 2, page_quit = 3, page_scale = 4, page_seek = 5 };

PlatMessageKind message_kind(int code) {
    switch (code) {
    case page_size:
        return PlatMessageKind::size;
    case page_close:
        return PlatMessageKind::close;
    case page_quit:
        return PlatMessageKind::quit;
    case page_scale:
        return PlatMessageKind::scale;
    case page_seek:
        return PlatMessageKind::seek;
    default:
        return PlatMessageKind::other;
    }
}

}  // namespace

// A page has no signals or console; the browser restores its own display.
void plat_end_requests_catch() {}

bool plat_message_peek(PlatMessage* out) {
    int fields[4];
    if (!out || !web_message_take(fields))
        return false;
    *out = {message_kind(fields[0]), fields[1], fields[2], fields[3]};
    // The seek's preroll and new frame come next: the page times it from here.
    if (out->kind == PlatMessageKind::seek) web_seek_taken(fields[3]);
    return true;
}

void plat_post_quit(int code) {
    // Into the page's queue, behind what is already waiting there.
    web_message_post_quit(code);
}

bool plat_escape_poll() {
    return web_escape_poll() != 0;
}

void plat_message_box(const char* text, const char* caption) {
    // Win32 shows "Error" for a null caption.
    web_dialog_run(text ? text : "", caption ? caption : "Error");
}

uint32_t plat_tick_ms() {
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_get_now()));
}
