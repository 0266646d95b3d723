/*
 * Starts programs with fork and execv and collects their exit codes, or runs shell words through
 * popen and system. A Program carries the state between calls: pid is above zero only while there
 * is a child to collect, and out_pipe is -1 once closed or when output goes to a file. After
 * program_start, either program_wait, program_finish or program_kill collects the child and resets
 * pid, so that no later call waits for or signals a pid the system has reused.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

int exit_code(int status) {
    // A program ended by SIGKILL, signal 9, gives 137.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

Program program_start(const ProgramStart& start) {
    Program program;
    std::vector<std::string> words{start.binary.string()};
    words.insert(words.end(), start.args.begin(), start.args.end());
    std::vector<char*> argv;
    // The pointers are taken only once words is complete, since growing it could move the strings.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    program.out_path = start.out_path;
    program.err_path = start.err_path;
    int pipe_ends[2] = {-1, -1};
    if (program.out_path.empty() && pipe(pipe_ends) != 0)
        return program;
    pid_t pid = fork();
    if (pid == 0) {
        int out = pipe_ends[1];
        if (out < 0)
            out = open(program.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Opened before chdir, so relative output paths are taken from the caller's folder, while
        // a relative binary is looked up from start.folder.
        int err = open(program.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(start.folder.c_str()) != 0)
            _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        // Removal comes first, so a name in both lists ends up set.
        for (const auto& name : start.unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : start.set)
            setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; 127 is what a shell gives for a command not found.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or program_finish would never see the pipe
    // close.
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    if (pid < 0) {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        return program;
    }
    program.pid = pid;
    program.out_pipe = pipe_ends[0];
    return program;
}

// Polls every 20 ms without reading the pipe, so a program that fills it blocks and runs into the
// time limit. Also gives nullopt when there is no child to wait for.
std::optional<int> program_wait(Program& program, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    while (program.pid > 0) {
        int status = 0;
        pid_t done = waitpid(program.pid, &status, WNOHANG);
        if (done == program.pid) {
            program.pid = -1;
            return exit_code(status);
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

int program_finish(Program& program, const std::function<void(const uint8_t* bytes, size_t size)>& out,
                   long* peak_kib) {
    // Drained before waiting: a child blocked on a full pipe would never exit.
    if (program.out_pipe >= 0) {
        std::vector<uint8_t> buffer(1 << 16);
        ssize_t n;
        while ((n = read(program.out_pipe, buffer.data(), buffer.size())) > 0)
            out(buffer.data(), size_t(n));
        close(program.out_pipe);
        program.out_pipe = -1;
    }
    if (program.pid <= 0)
        return -1;
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(program.pid, &status, 0, &usage);
    program.pid = -1;
    if (done <= 0)
        return -1;
    // Written only when the child was collected; on a return of -1 the caller's value is left
    // alone.
    if (peak_kib)
        *peak_kib = usage.ru_maxrss;
    return exit_code(status);
}

void program_kill(Program& program) {
    if (program.out_pipe >= 0) {
        close(program.out_pipe);
        program.out_pipe = -1;
    }
    if (program.pid <= 0)
        return;
    // SIGKILL also ends a program held by program_hold. The wait after it leaves no zombie behind.
    kill(program.pid, SIGKILL);
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
}

void program_hold(Program& program) {
    if (program.pid <= 0 || kill(program.pid, SIGSTOP) != 0)
        return;
    // WNOWAIT leaves an exit to be collected by program_wait.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(program.pid), &info, WSTOPPED | WEXITED | WNOWAIT);
}

void program_release(Program& program) {
    if (program.pid > 0)
        kill(program.pid, SIGCONT);
}

std::string program_stderr(const Program& program) {
    std::ifstream in(program.err_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CommandRun command_run(const std::string& command) {
    CommandRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[65536];
    size_t got;
    // Reads to the end before pclose, for the same reason program_finish drains first; appending
    // by count keeps zero bytes.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    const int status = pclose(pipe);
    run.exit_code = status == -1 ? -1 : exit_code(status);
    return run;
}

int command_status(const std::string& command) {
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : exit_code(status);
}

std::string command_output(const std::string& command) {
    return command_run(command).out;
}
