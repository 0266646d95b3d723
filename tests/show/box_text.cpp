// Prints the text of a message box on the Windows desktop it runs on (under
// Wine, the desktop of the prefix it is started in): the box is found by its
// caption, its text is the static control's, written out as UTF-8. Exit 1
// when no such box is open.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring text_of(HWND window)
{
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// The box's message is its static control that holds text (the icon's has none).
BOOL CALLBACK find_message(HWND child, LPARAM found)
{
    wchar_t kind[32];
    if (GetClassNameW(child, kind, 32) && lstrcmpiW(kind, L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    HWND box = FindWindowW(L"#32770", argv[1]);
    HWND message = nullptr;
    if (box)
        EnumChildWindows(box, find_message, reinterpret_cast<LPARAM>(&message));
    if (!message)
        return 1;
    const std::wstring text = text_of(message);
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), utf8.data(), length, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}
