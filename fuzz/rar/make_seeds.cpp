// Writes the fuzzer's seed archives: stored, LZ, multimedia, solid and encrypted,
// each small enough to mutate quickly. Entries are named a, b and c.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/rarwrite/pack20.h"
#include "tools/rarwrite/rarwrite.h"
#include "tools/rarwrite/samples.h"

namespace {

struct Seed {
    const char* file;
    RarWriteOptions options;
    std::vector<std::vector<uint8_t>> contents;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    RarWriteOptions stored;
    stored.level = 0;
    RarWriteOptions lz;
    lz.choice = RarWriteChoice::lz;
    RarWriteOptions audio;
    audio.multimedia = true;
    audio.choice = RarWriteChoice::multimedia;
    RarWriteOptions solid = lz;
    solid.solid = true;
    RarWriteOptions locked = lz;
    locked.password = "fuzz";
    RarWriteOptions locked_stored = stored;
    locked_stored.password = "fuzz";
    RarWriteOptions locked_audio = audio;
    locked_audio.password = "fuzz";
    RarWriteOptions solid_audio = audio;
    solid_audio.solid = true;

    const Seed seeds[] = {
        {"stored.rar", stored, {sample_text(300, 1), sample_binary(200, 2), sample_text(100, 3)}},
        {"lz.rar", lz, {sample_text(1500, 4)}},
        {"lz-binary.rar", lz, {sample_binary(1200, 5)}},
        {"multimedia.rar", audio, {sample_audio(1600, 2, 6)}},
        {"multimedia-4.rar", audio, {sample_audio(1600, 4, 7)}},
        // Large errors: the predictor's sums run up to their 16-bit limit.
        {"multimedia-noise.rar", audio, {sample_random(1600, 16)}},
        {"multimedia-loudest.rar", audio, {pack20::audio_loudest(1600, 0)}},
        {"encrypted-multimedia.rar", locked_audio, {sample_audio(1200, 2, 17)}},
        {"solid.rar", solid, {sample_text(600, 8), sample_text(600, 9), sample_text(600, 10)}},
        {"solid-audio.rar", solid_audio, {sample_audio(800, 1, 11), sample_audio(800, 2, 12), sample_audio(800, 2, 13)}},
        {"encrypted.rar", locked, {sample_text(900, 14)}},
        {"encrypted-stored.rar", locked_stored, {sample_text(87, 15)}},
    };
    for (const Seed& seed : seeds) {
        std::vector<RarWriteEntry> entries;
        size_t n = seed.contents.size();
        for (size_t i = 0; i < n; i++)  // ..., b, c: the last one is always c
            entries.push_back({std::string(1, char('c' - (n - 1 - i))), seed.contents[i]});
        std::string path = std::string(argv[1]) + "/" + seed.file;
        RarWriteStatus status = rarwrite_to_file(entries, seed.options, path.c_str());
        if (status != RarWriteStatus::ok) {
            std::fprintf(stderr, "%s: %s\n", seed.file, rarwrite_status_text(status));
            return 1;
        }
    }
    return 0;
}
