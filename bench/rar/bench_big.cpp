// One entry of 2 GiB through tusse-rar: made with `a -m1` from English-like text, then
// unpacked with x, t and p. Prints wall time, CPU time and peak resident memory of
// each run (the child's own figures), and checks the extracted file.
// Usage: bench_rar_big [folder] [MiB]; default the temporary folder and 2048 MiB.
// Needs about 2.7 times the entry's size of free disk there; removes it all at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rar/rar_crc.h"
#include "tools/rarwrite/samples.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void print_load(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Runs the tool in `dir` with its standard output thrown away; false when it failed.
bool timed(const char* label, const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    double start = now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return false;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = now() - start;
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("%-14s %7.2f s wall %7.2f s CPU  peak %6.1f MiB%s\n", label, wall, cpu,
                double(usage.ru_maxrss) / 1024.0, ok ? "" : "  FAILED");
    std::fflush(stdout);
    return ok;
}

uint32_t crc_of_file(const fs::path& path, uint64_t& size) {
    FILE* f = std::fopen(path.c_str(), "rb");
    uint32_t crc = 0xFFFFFFFF;
    size = 0;
    if (!f) return 0;
    std::vector<uint8_t> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        crc = crc32_update(crc, buf.data(), n);
        size += n;
    }
    std::fclose(f);
    return ~crc;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
    if (mib == 0 || mib >= 4096) {
        std::fprintf(stderr, "usage: bench_rar_big [folder] [MiB below 4096]\n");
        return 2;
    }
    fs::path dir = base / ("tusse-big-" + std::to_string(getpid()));
    fs::create_directories(dir / "out");
    const std::string tool = TUSSE_RAR_TOOL;
    const std::string source = (dir / "big.txt").string();

    // Fresh text for every 16 MiB: matches stay real, not copies of one block.
    crc32_init_table();
    uint32_t crc = 0xFFFFFFFF;
    {
        FILE* f = std::fopen(source.c_str(), "wb");
        for (uint64_t i = 0; f && i < mib / 16 + (mib % 16 != 0); i++) {
            std::vector<uint8_t> text = sample_text(size_t(std::min<uint64_t>(16, mib - 16 * i)) << 20, uint32_t(i + 1));
            crc = crc32_update(crc, text.data(), text.size());
            std::fwrite(text.data(), 1, text.size(), f);
        }
        if (!f || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", source.c_str());
            return 2;
        }
    }
    crc = ~crc;
    std::printf("entry: %llu MiB of English-like text\n", (unsigned long long)mib);
    print_load("before");

    bool ok = timed("create (a -m1)", dir, {tool, "a", "-m1", "big.rar", "big.txt"});
    std::error_code ec;
    std::printf("archive: %.1f MiB\n", double(fs::file_size(dir / "big.rar", ec)) / 1048576.0);
    ok = timed("x", dir, {tool, "x", "big.rar", "out/"}) && ok;
    ok = timed("t", dir, {tool, "t", "big.rar"}) && ok;
    ok = timed("p", dir, {tool, "p", "big.rar"}) && ok;
    print_load("after");

    uint64_t size = 0;
    fs::path extracted = dir / "out" / "big.txt";
    bool same = crc_of_file(extracted, size) == crc && size == (mib << 20);
    std::printf("extracted file %s\n", same ? "matches the source" : "DIFFERS from the source");
    fs::remove_all(dir);
    return ok && same ? 0 : 1;
}
