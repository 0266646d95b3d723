// Shared between the Win32 back end's own files.
#pragma once
#include <windows.h>

struct PlatWindow;

// The window's handle, for binding the sound device's focus; null for none.
HWND win32_window_handle(PlatWindow* window);
// The window procedure of the "vuziz" class.
LRESULT CALLBACK win32_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
