// Every program the tests start goes through here: a program started in a
// folder and watched, or shell words run to their end.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Exit codes as a shell gives them: a program's own, 128 + the signal that
// ended it, -1 when it could not be started or waited for.

// A program started in a folder with some environment changes. Its standard
// output goes to a file or, where none is named, to a pipe read by
// program_finish; its standard error goes to a file.
struct Program {
    pid_t pid = -1;
    int out_pipe = -1;
    std::filesystem::path out_path;
    std::filesystem::path err_path;
};

struct ProgramStart {
    std::filesystem::path binary;
    std::filesystem::path folder;  // it works in
    std::vector<std::string> args;  // after its name on its command line
    std::vector<std::pair<std::string, std::string>> set;  // added to the environment
    std::vector<std::string> unset;  // removed from it first
    std::filesystem::path out_path;  // empty: a pipe
    std::filesystem::path err_path;
};

Program program_start(const ProgramStart& start);
// The exit code, or nullopt when it is still running after `seconds`.
std::optional<int> program_wait(Program& program, double seconds);
// Its piped output handed to `out` chunk by chunk until it closes, then its
// exit code, and its peak resident memory in KiB into *peak_kib where asked.
int program_finish(Program& program, const std::function<void(const uint8_t* bytes, size_t size)>& out,
                   long* peak_kib = nullptr);
// Ends it for good (after a failed test).
void program_kill(Program& program);
// Holds it still (returns once every thread has stopped, or it has ended),
// and lets it go on.
void program_hold(Program& program);
void program_release(Program& program);
std::string program_stderr(const Program& program);

// Shell words run to their end: the exit code, and what they printed on
// standard output where asked.
struct CommandRun {
    int exit_code = -1;
    std::string out;
};
CommandRun command_run(const std::string& command);
int command_status(const std::string& command);
std::string command_output(const std::string& command);
