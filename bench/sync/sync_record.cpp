// Records the middle of the screen's brightness and the sound server's null
// sink with one clock (CLOCK_MONOTONIC), until standard input closes or
// says "q". Writes FOLDER/screen.txt ("seconds grey" a look, the grey of
// the 160x120 middle, 0 to 255), FOLDER/sound.raw (mono 16-bit, 44100 Hz:
// the sink's left channel) and FOLDER/sound.txt ("frames seconds": the
// frames recorded so far as each piece came). A look takes the screen as it
// is when it returns; a piece of sound is stamped as it arrives, late by
// however long parec waited.
// Usage: sync_record FOLDER
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Window root = DefaultRootWindow(display);
    FILE* screen = std::fopen((folder + "/screen.txt").c_str(), "w");
    FILE* sound = std::fopen((folder + "/sound.raw").c_str(), "wb");
    int pipe_ends[2];
    if (!screen || !sound || pipe(pipe_ends) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    char* const args[] = {const_cast<char*>("parec"), const_cast<char*>("--raw"),
                          const_cast<char*>("--device=show.monitor"), const_cast<char*>("--format=s16le"),
                          const_cast<char*>("--rate=44100"), const_cast<char*>("--channels=2"),
                          const_cast<char*>("--latency-msec=5"), nullptr};
    pid_t recorder = 0;
    if (posix_spawnp(&recorder, "parec", &actions, nullptr, args, environ) != 0) return 1;
    close(pipe_ends[1]);
    FILE* parec = fdopen(pipe_ends[0], "rb");
    if (!parec) return 1;

    std::atomic<bool> stop{false};
    std::vector<std::pair<uint64_t, double>> arrivals;  // frames so far, when they came
    std::thread listener([&] {
        std::vector<int16_t> piece(2 * 256);
        uint64_t frames = 0;
        size_t got;
        while ((got = std::fread(piece.data(), 4, 256, parec)) > 0) {
            const double arrived = now_s();
            frames += got;
            arrivals.emplace_back(frames, arrived);
            for (size_t f = 0; f < got; ++f) std::fwrite(&piece[2 * f], 2, 1, sound);
        }
    });
    std::thread watcher([&] {
        int c;
        while ((c = std::getchar()) != EOF && c != 'q') {
        }
        stop = true;
    });
    while (!stop) {
        XImage* image = XGetImage(display, root, 240, 180, 160, 120, AllPlanes, ZPixmap);
        const double at = now_s();
        if (!image) continue;
        uint64_t sum = 0;
        for (int y = 0; y < 120; y += 4)
            for (int x = 0; x < 160; x += 4) {
                const unsigned long p = XGetPixel(image, x, y);
                sum += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
            }
        XDestroyImage(image);
        std::fprintf(screen, "%.6f %.2f\n", at, double(sum) / (3.0 * 40 * 30));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watcher.join();
    kill(recorder, SIGTERM);  // parec ends: the listener reads to the end
    listener.join();
    waitpid(recorder, nullptr, 0);
    std::fclose(parec);
    std::FILE* heard = std::fopen((folder + "/sound.txt").c_str(), "w");
    if (heard) {
        for (const auto& [count, at] : arrivals) std::fprintf(heard, "%llu %.6f\n", (unsigned long long)count, at);
        std::fclose(heard);
    }
    std::fclose(screen);
    std::fclose(sound);
    XCloseDisplay(display);
    return 0;
}
