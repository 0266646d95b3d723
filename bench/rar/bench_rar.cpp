// Decode throughput of rar_extract (MB/s of output) on archives the writer makes:
// 8 MiB of English-like text, 8 MiB of 16-bit stereo audio (multimedia), and both
// encrypted. The archives are written once into the temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rar/rar.h"
#include "tools/rarwrite/rarwrite.h"
#include "tools/rarwrite/samples.h"

namespace {

constexpr size_t sample_size = 8u << 20;

struct Archive {
    std::string path;
    uint32_t pack_size;
};

Archive make_archive(const char* label, bool audio, const char* password)
{
    std::vector<RarWriteEntry> entries(1);
    entries[0].name = "sample";
    entries[0].data = audio ? sample_audio(sample_size, 2, 1) : sample_text(sample_size, 1);
    RarWriteOptions options;
    options.level = 3;
    options.multimedia = audio;
    options.password = password;
    std::vector<RarWriteReport> report;
    std::string path = (std::filesystem::temp_directory_path() /
                        ("tusse-bench-" + std::to_string(getpid()) + "-" + label + ".rar"))
                           .string();
    if (rarwrite_to_file(entries, options, path.c_str(), &report) != RarWriteStatus::ok)
        return {"", 0};
    return {path, report[0].pack_size};
}

void decode(benchmark::State& state, const char* label, bool audio, const char* password)
{
    Archive archive = make_archive(label, audio, password);
    if (archive.path.empty()) {
        state.SkipWithError("the writer could not make the archive");
        return;
    }
    for (auto _ : state) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!rar_extract(&data, &size, "sample", archive.path.c_str(), password)) {
            state.SkipWithError("extraction failed");
            break;
        }
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample_size));
    state.counters["ratio"] = double(archive.pack_size) / double(sample_size);
    std::filesystem::remove(archive.path);
}

}  // namespace

BENCHMARK_CAPTURE(decode, text, "text", false, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, audio, "audio", true, nullptr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, text_encrypted, "text-encrypted", false, "snorkelbakterieost")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, audio_encrypted, "audio-encrypted", true, "snorkelbakterieost")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
