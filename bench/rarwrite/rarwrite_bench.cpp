// The writer's speed (MB/s of input) and ratio on 8 MiB of English-like text and of
// 16-bit stereo audio. Usage: rarwrite_bench [level] [repeats]; default -m3, best of 3.
// Time is the process's CPU time, so other work on a shared machine does not count.
// `rarwrite_bench sizes` packs each input (and the lines of `seq 1 200000`) at -m1,
// -m3 and -m5 and says whether -m5 is the smallest, as it should be.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/rarwrite/rarwrite.h"
#include "tools/rarwrite/samples.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void run(const char* what, std::vector<uint8_t> data, int level, bool multimedia, bool encrypted, int repeats) {
    std::vector<RarWriteEntry> entries{{"bench.dat", std::move(data)}};
    RarWriteOptions o;
    o.level = level;
    o.multimedia = multimedia;
    o.password = encrypted ? "snorkelbakterieost" : nullptr;
    std::vector<uint8_t> out;
    double best = 1e30;
    for (int i = 0; i < repeats; i++) {
        double t0 = cpu_seconds();
        if (rarwrite_to_memory(entries, o, out) != RarWriteStatus::ok) {
            std::fprintf(stderr, "write failed\n");
            std::exit(1);
        }
        best = std::min(best, cpu_seconds() - t0);
    }
    double mb = double(entries[0].data.size()) / 1e6;
    std::printf("%-28s -m%d%s%s  %7.2f MB/s  %6.2f%% of input (%zu bytes)\n", what, level, multimedia ? " -mm" : "",
                encrypted ? " -p" : "", mb / best, 100.0 * double(out.size()) / double(entries[0].data.size()),
                out.size());
}

size_t packed_size(const std::vector<uint8_t>& data, int level, bool multimedia) {
    std::vector<RarWriteEntry> entries{{"bench.dat", data}};
    RarWriteOptions o;
    o.level = level;
    o.multimedia = multimedia;
    std::vector<uint8_t> out;
    if (rarwrite_to_memory(entries, o, out) != RarWriteStatus::ok) {
        std::fprintf(stderr, "write failed\n");
        std::exit(1);
    }
    return out.size();
}

int sizes() {
    std::string lines;
    for (int i = 1; i <= 200000; i++) lines += std::to_string(i) + "\n";
    const size_t size = 8 << 20;
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        bool multimedia;
    } inputs[] = {
        {"8 MiB English-like text", sample_text(size), false},
        {"8 MiB 16-bit stereo audio -mm", sample_audio(size, 2), true},
        {"8 MiB 16-bit stereo audio", sample_audio(size, 2), false},
        {"seq 1 200000", {lines.begin(), lines.end()}, false},
    };
    int larger = 0;
    std::printf("%-30s %10s %10s %10s\n", "archive bytes", "-m1", "-m3", "-m5");
    for (const auto& in : inputs) {
        const size_t m1 = packed_size(in.data, 1, in.multimedia), m3 = packed_size(in.data, 3, in.multimedia),
                     m5 = packed_size(in.data, 5, in.multimedia);
        const bool smallest = m5 <= m1 && m5 <= m3;
        larger += !smallest;
        std::printf("%-30s %10zu %10zu %10zu%s\n", in.what, m1, m3, m5, smallest ? "" : "  -m5 is larger");
    }
    return larger ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "sizes") return sizes();
    int level = argc > 1 ? std::atoi(argv[1]) : 3;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t size = 8 << 20;
    run("8 MiB English-like text", sample_text(size), level, false, false, repeats);
    run("8 MiB English-like text", sample_text(size), level, false, true, repeats);
    run("8 MiB 16-bit stereo audio", sample_audio(size, 2), level, true, false, repeats);
    run("8 MiB 16-bit stereo audio", sample_audio(size, 2), level, false, false, repeats);
    return 0;
}
