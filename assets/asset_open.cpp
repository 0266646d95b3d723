// The asset opener: the archive first, then the data folder.
#include "assets/memfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/threads.h"
#include "rar/rar.h"

namespace {

constexpr const char* archive_path = "vazov.tmp";
constexpr const char* archive_password = TUSSE_ARCHIVE_PASSWORD;
constexpr const char* loose_path_format = "data/%s";
// The loose path is formed in a buffer of this size, terminating zero included.
constexpr size_t loose_path_capacity = 256;
constexpr size_t max_name_length = loose_path_capacity - 1 - 5;  // 5 for "data/"

// A name may hold folders but must stay inside the data folder: no absolute
// path, no drive, no ".." part, with either separator since names are also
// written with '\'.
bool name_is_safe(std::string_view name) {
    if (name.empty() || name.size() > max_name_length) return false;
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Reads a loose file whole; false for anything but a regular file that reads
// back as long as it said it was.
bool read_loose(const char* path, MemFile* file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    bool ok = false;
    if (std::fseek(in, 0, SEEK_END) == 0) {
        long length = std::ftell(in);
        std::rewind(in);
        if (length >= 0 && static_cast<unsigned long>(length) <= UINT32_MAX) {
            auto size = static_cast<uint32_t>(length);
            // One byte at least, so that an empty file still has a block.
            file->data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
            ok = file->data && std::fread(file->data, 1, size, in) == size;
            file->size = ok ? size : 0;
        }
    }
    std::fclose(in);
    return ok;
}

MemFile* asset_lookup(const char* name) {
    if (!name || !name_is_safe(name)) return nullptr;
    auto* file = static_cast<MemFile*>(std::calloc(1, sizeof(MemFile)));
    if (!file) return nullptr;
    if (rar_extract(&file->data, &file->size, name, archive_path, archive_password)) return file;

    char path[loose_path_capacity];
    std::snprintf(path, sizeof path, loose_path_format, name);
    if (read_loose(path, file)) return file;
    memfile_free(file);
    return nullptr;
}

// Look-ups made ahead on one worker, in the order they were asked for. The
// archive reader is not reentrant, so a look-up on the caller's thread waits
// until the worker has none in hand.
struct Prefetch {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> waiting;  // not begun
    bool busy = false;                // the worker has one in hand
    std::string done_name;            // the one finished, not yet taken
    MemFile* done_file = nullptr;
    bool done = false;
    std::thread worker;
};
Prefetch prefetch;

void prefetch_work() {
    std::unique_lock<std::mutex> hold(prefetch.lock);
    for (;;) {
        // One finished look-up at a time: the next starts when it is taken.
        prefetch.changed.wait(hold, [] { return !prefetch.done; });
        if (prefetch.waiting.empty()) break;
        std::string name = std::move(prefetch.waiting.front());
        prefetch.waiting.pop_front();
        prefetch.busy = true;
        hold.unlock();
        MemFile* file = asset_lookup(name.c_str());
        hold.lock();
        prefetch.busy = false;
        prefetch.done_name = std::move(name);
        prefetch.done_file = file;
        prefetch.done = true;
        prefetch.changed.notify_all();
    }
}

// The worker finished and joined; what it holds is dropped.
void prefetch_end(std::unique_lock<std::mutex>& hold) {
    prefetch.waiting.clear();
    prefetch.changed.wait(hold, [] { return !prefetch.busy; });
    if (prefetch.done) {
        if (prefetch.done_file) memfile_free(prefetch.done_file);
        prefetch.done_file = nullptr;
        prefetch.done = false;
        prefetch.changed.notify_all();
    }
    if (prefetch.worker.joinable()) {
        hold.unlock();
        prefetch.worker.join();
        hold.lock();
    }
}

}  // namespace

void asset_prefetch(std::span<const char* const> names) {
    std::unique_lock<std::mutex> hold(prefetch.lock);
    prefetch_end(hold);
    // Without threads every look-up is made when it is asked for.
    if (!plat_threads_available()) return;
    for (const char* name : names)
        if (name) prefetch.waiting.emplace_back(name);
    if (!prefetch.waiting.empty()) prefetch.worker = std::thread(prefetch_work);
}

void asset_prefetch_stop() {
    std::unique_lock<std::mutex> hold(prefetch.lock);
    prefetch_end(hold);
}

MemFile* asset_open(const char* name) {
    std::unique_lock<std::mutex> hold(prefetch.lock);
    if (name && prefetch.worker.joinable()) {
        // The next name ahead: wait for it. Any other: what is ahead is
        // dropped, and this look-up comes after the one in hand.
        prefetch.changed.wait(hold, [] { return !prefetch.busy; });
        bool next = prefetch.done ? prefetch.done_name == name
                                  : !prefetch.waiting.empty() && prefetch.waiting.front() == name;
        if (next) {
            prefetch.changed.wait(hold, [] { return prefetch.done; });
            MemFile* file = prefetch.done_file;
            prefetch.done_file = nullptr;
            prefetch.done = false;
            prefetch.changed.notify_all();
            if (prefetch.waiting.empty() && !prefetch.busy) prefetch_end(hold);
            return file;
        }
        prefetch_end(hold);
    }
    hold.unlock();
    return asset_lookup(name);
}
