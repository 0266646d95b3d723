// Ends asked for on the console, and the desktop's display mode back when
// the process ends some other way than through the show's own shutdown.
#include <windows.h>

#include "platform/end_request.h"
#include "platform/window.h"

namespace {

// Before the process dies of the fault: the mode change was only for the
// show, and Windows would keep it until the next log-on otherwise.
LONG WINAPI crash_filter(EXCEPTION_POINTERS*) {
    ChangeDisplaySettingsA(nullptr, 0);
    return EXCEPTION_CONTINUE_SEARCH;
}

// On a thread of its own. Ctrl+C and Ctrl+Break in the frame loop end the
// show as the close box does; anything else (the console closing, the
// session ending, start-up) ends the process by the default handler.
BOOL WINAPI console_event(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && end_request_post())
        return TRUE;
    ChangeDisplaySettingsA(nullptr, 0);
    return FALSE;
}

}  // namespace

void plat_end_requests_catch() {
    SetUnhandledExceptionFilter(crash_filter);
    SetConsoleCtrlHandler(console_event, TRUE);
}
