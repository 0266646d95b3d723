// Capture speed of the whole show at 60 frames a second, to an MP4 video and
// to PNG frames with a WAV, against real time (90 s of show). Prints the wall
// time, the speed against real time and the processor time the capture and
// its encoder used, which says more than wall time on a busy machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double show_seconds = 90.0;

double cpu_seconds_of_children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

uintmax_t bytes_under(const fs::path& path) {
    if (fs::is_regular_file(path))
        return fs::file_size(path);
    uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

bool measure(const char* label, const fs::path& out) {
    fs::remove_all(out);
    std::vector<std::string> args = {TUSSE_CAPTURE_PROGRAM, "--out", out.string()};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const double cpu_before = cpu_seconds_of_children();
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s: the capture failed\n", label);
        return false;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds_of_children() - cpu_before;
    std::printf("%-6s %7.1f s wall  %5.2fx real time  %7.1f s processor (%.2f per show second)  %8.1f MB\n", label,
                wall, show_seconds / wall, cpu, cpu / show_seconds, double(bytes_under(out)) / 1e6);
    fs::remove_all(out);
    return true;
}

}  // namespace

int main() {
    // The program runs from the stage folder, like the show.
    fs::current_path(TUSSE_STAGE_DIR);
    const fs::path scratch = fs::temp_directory_path() / ("tusse-capture-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    double load = 0;
    getloadavg(&load, 1);
    std::printf("whole show (90 s) at 60 fps, %ld processors, load average %.1f at the start\n",
                sysconf(_SC_NPROCESSORS_ONLN), load);
    const bool ok = measure("mp4", scratch / "show.mp4") && measure("png", scratch / "frames");
    fs::remove_all(scratch);
    return ok ? 0 : 1;
}
