// The built content: the archive against the loose files, the soundtrack's
// format and shape, and a second run of the generator against the first.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "rar/rar.h"
#include "rar/rar_crc.h"
#include "tools/rarwrite/rarlist.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

const fs::path kStage = TUSSE_STAGE_DIR;
const fs::path kArchive = kStage / "vazov.tmp";

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> loose_names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(kStage / "data")) names.insert(entry.path().filename().string());
    return names;
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
    crc32_init_table();
    return ~crc32_update(0xffffffffu, bytes.data(), bytes.size());
}

struct Pcm {
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved

    size_t frames() const { return channels ? samples.size() / channels : 0; }
    // RMS in dBFS of both channels between two times.
    double rms_db(double from_s, double to_s) const {
        size_t a = static_cast<size_t>(from_s * rate) * channels, b = static_cast<size_t>(to_s * rate) * channels;
        b = std::min(b, samples.size());
        double sum = 0;
        for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        return 10 * std::log10(std::max(sum / std::max<size_t>(b - a, 1), 1e-3) / (32768.0 * 32768.0));
    }
};

Pcm decode(const fs::path& path) {
    Pcm pcm;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return pcm;
    vorbis_info* info = ov_info(&file, -1);
    pcm.rate = info->rate;
    pcm.channels = info->channels;
    char buffer[16384];
    int section = 0;
    for (;;) {
        long got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (got <= 0) break;
        const auto* s = reinterpret_cast<const int16_t*>(buffer);
        pcm.samples.insert(pcm.samples.end(), s, s + got / 2);
    }
    ov_clear(&file);
    return pcm;
}

}  // namespace

TEST(ContentArchive, HoldsEveryLooseFileEncryptedAndSolidWithItsCrc) {
    RarListing listing;
    ASSERT_TRUE(rarlist_read(kArchive.c_str(), listing));
    EXPECT_TRUE(listing.solid);
    EXPECT_FALSE(listing.truncated);
    std::set<std::string> listed;
    for (const RarListEntry& entry : listing.entries) {
        SCOPED_TRACE(entry.name);
        listed.insert(entry.name);
        std::vector<uint8_t> loose = file_bytes(kStage / "data" / entry.name);
        EXPECT_TRUE(entry.header_ok);
        EXPECT_TRUE(entry.flags & 0x0004) << "not encrypted";
        EXPECT_EQ(entry.unp_size, loose.size());
        EXPECT_EQ(entry.file_crc, crc_of(loose));
        // Compressed where it pays (the meshes), never much bigger than the file
        // where it does not (JPEG and Vorbis data are already packed).
        if (entry.name.ends_with(".kro")) {
            EXPECT_LT(entry.pack_size, entry.unp_size * 3 / 4);
        }
        EXPECT_LE(entry.pack_size, entry.unp_size + entry.unp_size / 64 + 256);
    }
    EXPECT_EQ(listed, loose_names());
}

TEST(ContentArchive, ExtractsEveryEntryWithTheBuildPasswordOnly) {
    std::string archive = kArchive.string();
    for (const std::string& name : loose_names()) {
        SCOPED_TRACE(name);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(rar_extract(&data, &size, name.c_str(), archive.c_str(), TUSSE_ARCHIVE_PASSWORD), 1);
        std::vector<uint8_t> extracted(data, data + size);
        std::free(data);
        EXPECT_TRUE(extracted == file_bytes(kStage / "data" / name));
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(rar_extract(&data, &size, "tusse.jpg", archive.c_str(), "aaaaaaaaaaaaaaaaaa"), 0);
    EXPECT_EQ(data, nullptr);
}

TEST(ContentSoundtrack, IsStereo44100LongerThanTheShowWithoutClipping) {
    Pcm pcm = decode(kStage / "data" / "doviror.ogg");
    EXPECT_EQ(pcm.rate, 44100);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_GT(pcm.frames(), 90u * 44100u);
    int peak = 0;
    for (int16_t s : pcm.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LE(peak, 29204) << "peaks above -1 dBFS";
}

TEST(ContentSoundtrack, PlaysThroughTheShowAndIsSilentByTheEnd) {
    Pcm pcm = decode(kStage / "data" / "doviror.ogg");
    ASSERT_GT(pcm.frames(), 90u * 44100u);
    // Every bar from the first drums to the credits carries music...
    for (double bar = 12.8; bar < 80.0; bar += 1.6) EXPECT_GT(pcm.rms_db(bar, bar + 1.6), -30.0) << "bar at " << bar << " s";
    // ...the quiet opening is still audible, and the fade has ended by 86 s.
    EXPECT_GT(pcm.rms_db(0.5, 12.8), -45.0);
    EXPECT_LT(pcm.rms_db(86.0, 90.0), -80.0);
    // The first object scene's cut at 25.6 s lands on a downbeat: the bar after is louder
    // than the half bar before it, where the drums break.
    EXPECT_GT(pcm.rms_db(25.6, 26.4), pcm.rms_db(24.8, 25.6) + 1.0);
}

TEST(ContentBuild, ASecondRunWritesTheSameBytesAndThePreviews) {
    fs::path out = fs::temp_directory_path() / ("tusse-content-" + std::to_string(getpid()));
    fs::remove_all(out);
    std::string command = std::string("\"") + TUSSE_CONTENT_EXE + "\" --stage \"" + out.string() +
                          "\" --contact-sheet \"" + (out / "sheet.png").string() + "\" --soundtrack-picture \"" +
                          (out / "soundtrack.png").string() + "\" > /dev/null";
    fs::create_directories(out);
    ASSERT_EQ(command_status(command), 0);
    EXPECT_TRUE(file_bytes(out / "vazov.tmp") == file_bytes(kArchive));
    for (const std::string& name : loose_names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(file_bytes(out / "data" / name) == file_bytes(kStage / "data" / name));
    }
    for (const char* png : {"sheet.png", "soundtrack.png"}) {
        std::vector<uint8_t> bytes = file_bytes(out / png);
        ASSERT_GT(bytes.size(), 24u) << png;
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin())) << png;
        uint32_t width = bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19];
        EXPECT_GT(width, 1000u) << png;
    }
    fs::remove_all(out);
}
