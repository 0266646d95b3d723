/*
 * Starts child processes, passes a stop signal on to them and waits for them with a limit on time
 * without progress. The handler and the rest of the program share `stops`: the handler records the
 * signal there and reads the pids to notify. A child started by process_spawn() is reaped by
 * process_wait(), which turns to process_kill() once it is stuck. Its slot should be emptied after
 * that, since a reaped pid can be reused and a later stop would signal a stranger.
 */
#include "tools/capture/process.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Written by the signal handler, read anywhere.
struct Stops {
    std::atomic<int> signal{0};
    std::atomic<pid_t> forward[process_stop_slots] = {};
};
Stops stops;

void stop_caught(int number) {
    int none = 0;
    // Succeeds only while the value is still 0, so SIGTERM after SIGINT leaves SIGINT recorded and
    // the exit code stays 130.
    stops.signal.compare_exchange_strong(none, number);
    for (const std::atomic<pid_t>& pid : stops.forward)
        if (const pid_t child = pid.load(); child > 0)
            kill(child, SIGTERM);
}

using Clock = std::chrono::steady_clock;

struct FileState {
    // -1 stands for a file that cannot be read by stat, so its first appearance, even empty,
    // counts as a change.
    off_t size = -1;
    timespec changed{};
    bool operator==(const FileState& other) const {
        return size == other.size && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileState file_state(const std::string& path) {
    FileState state;
    struct stat info;
    if (!path.empty() && stat(path.c_str(), &info) == 0) {
        state.size = info.st_size;
        state.changed = info.st_mtim;
    }
    return state;
}

}  // namespace

void process_stops_catch() {
    // Zeroed flags mean no SA_RESTART: a stop interrupts a blocking waitpid with EINTR, which the
    // loops below retry.
    struct sigaction action {};
    action.sa_handler = stop_caught;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int process_stop_signal() {
    return stops.signal.load();
}

void process_stop_forward(int slot, pid_t pid) {
    // Stored before the signal is checked: a stop arriving in between is seen by the handler or by
    // the check, perhaps both.
    stops.forward[slot].store(pid);
    // A stop that came before the child was known still reaches it.
    if (pid > 0 && stops.signal.load() != 0)
        kill(pid, SIGTERM);
}

int process_stop_exit_code(int signal) {
    return 128 + signal;
}

std::string process_stop_text(int signal) {
    return std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal");
}

double process_stall_seconds() {
    const char* text = std::getenv("TUSSE_CAPTURE_STALL_SECONDS");
    char* end = nullptr;
    const double seconds = text ? std::strtod(text, &end) : 0.0;
    // The whole text must be a number above 0 and at most a day; "30s", "0" and "nan" all give 60.
    return text && end != text && *end == '\0' && seconds > 0.0 && seconds <= 86400.0 ? seconds : 60.0;
}

std::string process_seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

int process_spawn(pid_t* pid, const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
                  char* const* environment, bool own_group) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own pid its group id, which process_kill() tests for.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = posix_spawn(pid, argv[0], actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

void process_kill(pid_t pid) {
    // A negative pid signals the whole group; a child in another's group is killed alone.
    kill(getpgid(pid) == pid ? -pid : pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

ProcessEnd process_wait(pid_t pid, int* status, double bound, const std::string& watched) {
    FileState seen = file_state(watched);
    Clock::time_point progress = Clock::now();
    for (;;) {
        const pid_t waited = waitpid(pid, status, bound > 0.0 ? WNOHANG : 0);
        if (waited == pid)
            return ProcessEnd::exited;
        if (waited < 0 && errno != EINTR)
            return ProcessEnd::lost;
        if (bound <= 0.0)
            continue;
        // Any change restarts the clock. With no watched file the state never changes, so `bound`
        // limits the whole running time.
        if (const FileState now = file_state(watched); !(now == seen)) {
            seen = now;
            progress = Clock::now();
        } else if (std::chrono::duration<double>(Clock::now() - progress).count() >= bound) {
            process_kill(pid);
            return ProcessEnd::stuck;
        }
        poll(nullptr, 0, 20);
    }
}

std::string process_status_text(const std::string& who, int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : who + " failed with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return who + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) +
               ")";
    return who + " did not finish";
}
