// The show window, the display mode and the GL context, on Win32 and WGL.
#include "platform/window.h"

#include <windows.h>

#include "platform/win32/internal.h"

struct PlatWindow {
    HWND hwnd;
    HDC dc;
    int scale;  // surface pixels per window pixel, each way
};

struct PlatGlContext {
    HGLRC rc;
};

namespace {

const char class_name[] = "vuziz";
bool registered;
bool mode_changed;

}  // namespace

HWND win32_window_handle(PlatWindow* window) {
    return window ? window->hwnd : nullptr;
}

void plat_video_ask_headless(bool) {}

bool plat_video_init() {
    if (registered)
        return true;
    WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    window_class.lpfnWndProc = win32_window_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = class_name;
    registered = RegisterClassA(&window_class) != 0;
    return registered;
}

void plat_video_quit() {
    if (registered)
        UnregisterClassA(class_name, GetModuleHandleA(nullptr));
    registered = false;
}

PlatWindow* plat_window_create(const char* title, int width, int height, int scale, const PlatPixelFormat* format) {
    // A window's size travels in 16 bits (WM_SIZE).
    if (!format || width <= 0 || height <= 0 || scale < 1 || width > 0x7fff / scale || height > 0x7fff / scale ||
        !registered)
        return nullptr;
    HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW, class_name, title ? title : "",
                                WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width * scale, height * scale, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!hwnd)
        return nullptr;
    HDC dc = GetDC(hwnd);
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (format->double_buffer ? PFD_DOUBLEBUFFER : 0);
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = BYTE(format->colour_bits);
    descriptor.cAlphaBits = BYTE(format->alpha_bits);
    descriptor.cDepthBits = BYTE(format->depth_bits);
    descriptor.cStencilBits = BYTE(format->stencil_bits);
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int chosen = dc ? ChoosePixelFormat(dc, &descriptor) : 0;
    if (!chosen || !SetPixelFormat(dc, chosen, &descriptor)) {
        if (dc)
            ReleaseDC(hwnd, dc);
        DestroyWindow(hwnd);
        return nullptr;
    }
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    return new PlatWindow{hwnd, dc, scale};
}

void plat_window_destroy(PlatWindow* window) {
    if (!window)
        return;
    ReleaseDC(window->hwnd, window->dc);
    DestroyWindow(window->hwnd);
    delete window;
}

bool plat_display_mode_change(PlatWindow* window, int width, int height, int bits) {
    if (!window)
        return false;
    width *= window->scale;
    height *= window->scale;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = DWORD(width);
    mode.dmPelsHeight = DWORD(height);
    mode.dmBitsPerPel = DWORD(bits);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return false;
    mode_changed = true;
    SetWindowPos(window->hwnd, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
    return true;
}

void plat_display_mode_restore() {
    if (!mode_changed)
        return;
    ChangeDisplaySettingsA(nullptr, 0);
    mode_changed = false;
}

void plat_cursor_show(bool visible) {
    // ShowCursor keeps a count; step it until the cursor is where it should be.
    if (visible)
        while (ShowCursor(TRUE) < 0) {
        }
    else
        while (ShowCursor(FALSE) >= 0) {
        }
}

PlatGlContext* plat_gl_context_create(PlatWindow* window) {
    if (!window)
        return nullptr;
    HGLRC rc = wglCreateContext(window->dc);
    return rc ? new PlatGlContext{rc} : nullptr;
}

void plat_gl_make_current(PlatWindow* window, PlatGlContext* context) {
    if (window && context)
        wglMakeCurrent(window->dc, context->rc);
    else
        wglMakeCurrent(nullptr, nullptr);
}

void plat_gl_context_delete(PlatGlContext* context) {
    if (!context)
        return;
    if (wglGetCurrentContext() == context->rc)
        wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context->rc);
    delete context;
}

void plat_gl_swap(PlatWindow* window) {
    if (window)
        SwapBuffers(window->dc);
}
