// The capture's child processes (ffmpeg, the parts) and the stop asked of
// the capture by SIGINT or SIGTERM.
#pragma once
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

// From here on SIGINT and SIGTERM stop the run between frames instead of
// ending the process: the first signal is kept for process_stop_signal(),
// and every one is passed on (as SIGTERM) to the children in the slots.
// Installed before SDL starts, which then leaves them alone.
void process_stops_catch();
// 0 until a stop was asked.
int process_stop_signal();
// A child to pass stops on to, in a slot from 0 to process_stop_slots - 1; 0
// empties the slot.
constexpr int process_stop_slots = 4;
void process_stop_forward(int slot, pid_t pid);
// What a stopped run exits with: 128 + the signal, as a shell reports it.
int process_stop_exit_code(int signal);
// "interrupted by SIGINT"
std::string process_stop_text(int signal);

// Seconds a child may make no progress before it is taken for stuck: 60, or
// TUSSE_CAPTURE_STALL_SECONDS (a developer setting, for tests).
double process_stall_seconds();
// "60 s"
std::string process_seconds_text(double seconds);

// posix_spawn of args[0]; with `own_group` the child leads a process group of
// its own, so that a Ctrl-C at the terminal reaches only the capture, which
// then ends the child's input itself. 0 or the error number.
int process_spawn(pid_t* pid, const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
                  char* const* environment, bool own_group);

enum class ProcessEnd {
    exited,  // *status is waitpid's
    stuck,   // killed after the bound without progress
    lost,    // could not be waited for
};
// Waits for `pid`. With `bound` > 0, a child that neither ends nor changes
// the file `watched` (its size or time) for that long is killed, with its
// process group when it leads one, and reaped.
ProcessEnd process_wait(pid_t pid, int* status, double bound = 0.0, const std::string& watched = "");
// Kills `pid` and its group at once and reaps it.
void process_kill(pid_t pid);
// Empty for exit code 0, else how it ended: "WHO failed with exit code 3",
// "WHO was ended by signal 6 (Aborted)".
std::string process_status_text(const std::string& who, int status);
