// The window procedure, the message queue, the Escape key, message boxes and
// the clock, on Win32.
#include <windows.h>

#include <deque>
#include <string>

#include "platform/end_request.h"
#include "platform/win32/internal.h"
#include "platform/window.h"

namespace {

// What the window procedure saw, waiting for plat_message_peek. Messages
// sent straight to the procedure (WM_SIZE while the window is made) wait
// here too.
std::deque<PlatMessage> seen;

}  // namespace

LRESULT CALLBACK win32_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        seen.push_back({PlatMessageKind::size, LOWORD(lparam), HIWORD(lparam), 0});
        return 0;
    case WM_CLOSE:
        // The show decides; the window stays until it is destroyed.
        seen.push_back({PlatMessageKind::close, 0, 0, 0});
        return 0;
    case WM_SYSCOMMAND:
        // Neither the screen saver nor the monitor's power-down may start.
        switch (wparam & 0xfff0) {
        case SC_SCREENSAVE:
            seen.push_back({PlatMessageKind::screen_saver, 0, 0, 0});
            return 0;
        case SC_MONITORPOWER:
            seen.push_back({PlatMessageKind::monitor_power, 0, 0, 0});
            return 0;
        }
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool plat_message_peek(PlatMessage* out) {
    if (end_request_take()) {
        // Ctrl+C on the console: the same request as the close box.
        *out = {PlatMessageKind::close, 0, 0, 0};
        return true;
    }
    MSG message;
    while (seen.empty() && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            *out = {PlatMessageKind::quit, 0, 0, int(message.wParam)};
            return true;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (seen.empty())
        return false;
    *out = seen.front();
    seen.pop_front();
    return true;
}

void plat_post_quit(int code) {
    PostQuitMessage(code);
}

bool plat_escape_poll() {
    return GetAsyncKeyState(VK_ESCAPE) != 0;
}

// The layer's texts are UTF-8; the wide box shows them whatever the
// system's ANSI code page can hold.
static std::wstring wide_text(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
    wide.resize(size_t(length - 1));
    return wide;
}

void plat_message_box(const char* text, const char* caption) {
    const std::wstring wide_caption = caption ? wide_text(caption) : std::wstring();
    MessageBoxW(nullptr, wide_text(text ? text : "").c_str(), caption ? wide_caption.c_str() : nullptr, MB_OK);
}

uint32_t plat_tick_ms() {
    return GetTickCount();
}
