// The message queue, the Escape key, message boxes and the clock.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/end_request.h"
#include "platform/sdl/internal.h"
#include "platform/window.h"

static Uint32 quit_event = static_cast<Uint32>(-1);  // SDL user event carrying plat_post_quit's code
static std::atomic<bool> escape_pressed;             // a press seen since the last poll
static bool watching;

// Runs as SDL queues each event, so a press and release between two polls
// is remembered even when the pump has already taken both events.
static int escape_watch(void*, SDL_Event* event) {
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE)
        escape_pressed.store(true);
    return 0;
}

bool sdl_events_attach() {
    if (quit_event == static_cast<Uint32>(-1)) {
        quit_event = SDL_RegisterEvents(1);
        if (quit_event == static_cast<Uint32>(-1))
            return false;
    }
    if (!watching) {
        SDL_AddEventWatch(escape_watch, nullptr);
        watching = true;
    }
    escape_pressed.store(false);
    return true;
}

void sdl_events_detach() {
    if (watching) {
        SDL_DelEventWatch(escape_watch, nullptr);
        watching = false;
    }
}

static bool translate_window_event(const SDL_WindowEvent& event, PlatMessage* out) {
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // A window that fills a screen keeps the frame's size for the show.
        int width = event.data1, height = event.data2;
        sdl_window_frame_size(event.windowID, &width, &height);
        *out = {PlatMessageKind::size, width, height, 0};
        return true;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        // A minimised window has an empty client area, as WM_SIZE reports it.
        *out = {PlatMessageKind::size, 0, 0, 0};
        return true;
    case SDL_WINDOWEVENT_RESTORED: {
        SDL_Window* window = SDL_GetWindowFromID(event.windowID);
        if (!window)
            return false;
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        sdl_window_frame_size(event.windowID, &width, &height);
        *out = {PlatMessageKind::size, width, height, 0};
        return true;
    }
    case SDL_WINDOWEVENT_CLOSE:
        *out = {PlatMessageKind::close, 0, 0, 0};
        return true;
    default:
        return false;
    }
}

bool plat_message_peek(PlatMessage* out) {
    if (end_request_take()) {
        // A signal asking the show to end: the same request as the close box.
        *out = {PlatMessageKind::close, 0, 0, 0};
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return false;
    // Between frames, where a new render scale can start.
    if (sdl_window_scale_take(out))
        return true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == quit_event) {
            *out = {PlatMessageKind::quit, 0, 0, event.user.code};
            return true;
        }
        if (event.type == SDL_WINDOWEVENT && translate_window_event(event.window, out))
            return true;
        if (event.type == SDL_QUIT) {
            // The session ending: the same request as the close box.
            *out = {PlatMessageKind::close, 0, 0, 0};
            return true;
        }
        // Input and the rest are the window procedure's default handling:
        // nothing the show looks at.
    }
    return false;
}

void plat_post_quit(int code) {
    if (quit_event == static_cast<Uint32>(-1))
        return;
    SDL_Event event{};
    event.type = quit_event;
    event.user.code = code;
    SDL_PushEvent(&event);
}

bool plat_escape_poll() {
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_PumpEvents();
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    bool pressed = escape_pressed.exchange(false);
    return pressed || (keys && keys[SDL_SCANCODE_ESCAPE]);
}

void plat_message_box(const char* text, const char* caption) {
    if (!text)
        text = "";
    // Win32 shows "Error" for a null caption.
    if (!caption)
        caption = "Error";
    if (!sdl_video_headless() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr) == 0)
        return;
    std::fprintf(stderr, "%s\n", text);
}

uint32_t plat_tick_ms() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
