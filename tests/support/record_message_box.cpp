// LD_PRELOAD shim: a message box that also leaves its words in a file.
//
// Reading a box off the screen can mistake a letter, so a program test
// preloads this library and names a file in TUSSE_MESSAGE_BOX_LOG:
//
//     LD_PRELOAD=libtusse_record_message_box.so TUSSE_MESSAGE_BOX_LOG=boxes ./tusse
//
// Each box the program asks SDL for appends "caption\0text\0" to the file
// before the real box is shown, so the test can read the exact words while
// the box is still open. The file is opened, written and closed per box: a
// reader sees whole records or none.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void record(const char* caption, const char* text) {
    const char* path = std::getenv("TUSSE_MESSAGE_BOX_LOG");
    if (!path)
        return;
    std::string entry = caption ? caption : "";
    entry += '\0';
    entry += text ? text : "";
    entry += '\0';
    // One write of the whole record, appended.
    int file = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0)
        return;
    ssize_t written = write(file, entry.data(), entry.size());
    (void)written;
    close(file);
}

// The leading fields of SDL_MessageBoxData, as far as they are read here.
struct MessageBoxData {
    uint32_t flags;
    void* window;
    const char* title;
    const char* message;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int SDL_ShowSimpleMessageBox(uint32_t flags, const char* title,
                                                                    const char* message, void* window) {
    static auto real = reinterpret_cast<int (*)(uint32_t, const char*, const char*, void*)>(
        dlsym(RTLD_NEXT, "SDL_ShowSimpleMessageBox"));
    record(title, message);
    return real ? real(flags, title, message, window) : -1;
}

__attribute__((visibility("default"))) int SDL_ShowMessageBox(const MessageBoxData* data, int* button) {
    static auto real = reinterpret_cast<int (*)(const MessageBoxData*, int*)>(dlsym(RTLD_NEXT, "SDL_ShowMessageBox"));
    if (data)
        record(data->title, data->message);
    return real ? real(data, button) : -1;
}
}
