// Archives from the writer, extracted by an independent reader (unar, run as a program):
// every entry must come out byte for byte. Our own reader reads each archive as well.
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "tests/rarwrite/rarwrite_support.h"
#include "tests/support/process.h"
#include "tools/rarwrite/samples.h"

namespace {

namespace fs = std::filesystem;

// Only the exit status counts, since the shell throws both output streams away. Both tests skip
// when it is not 0.
bool unar_present() { return command_status("unar -v > /dev/null 2>&1") == 0; }

// A file that cannot be opened gives an empty vector, the same result as an empty file, so callers
// check that the file exists first.
std::vector<uint8_t> file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs unar into `out`; its report lines go to `log`. True on exit status 0.
bool unar_extract(const fs::path& archive, const char* password, const fs::path& out, const fs::path& log) {
    // -f overwrites without asking, and -D stops unar from wrapping the entries in a folder of
    // their own, so an entry lands at out / its name. The single quotes protect spaces only: a
    // path or password holding a single quote would break the command.
    std::string command = "unar -f -D -o '" + out.string() + "'";
    if (password) command += std::string(" -p '") + password + "'";
    // The order matters: stdout goes to the log first, then 2>&1 sends stderr to the same place,
    // so error lines end up in the report too.
    command += " '" + archive.string() + "' > '" + log.string() + "' 2>&1";
    return command_status(command) == 0;
}

std::vector<uint8_t> repeated_text(size_t size) {
    std::vector<uint8_t> line = sample_text(700, 41);
    std::vector<uint8_t> out;
    while (out.size() < size) out.insert(out.end(), line.begin(), line.end());
    // The loop adds whole copies of the line and may overshoot, so the last copy is cut to give
    // exactly `size` bytes.
    out.resize(size);
    return out;
}

// Random bytes, then the same bytes again: matches reach back past 0x40000.
std::vector<uint8_t> far_repeat() {
    std::vector<uint8_t> out = sample_random(300 * 1024, 42);
    out.insert(out.end(), out.begin(), out.end());
    return out;
}

// Rows set only what differs from these defaults. They use designated initialisers, which must
// follow declaration order, so moving a field here breaks the rows below.
struct UnarCase {
    std::string name;
    int level = 3;
    bool solid = false;
    bool multimedia = false;
    RarWriteChoice choice = RarWriteChoice::smallest;
    // Null means no password: unar then gets no -p option. The pointer is not owned; the rows
    // point it at string literals, which outlive the tests.
    const char* password = nullptr;
    std::vector<RarWriteEntry> entries;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UnarCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const UnarCase& c, std::ostream* out) { *out << c.name; }

std::vector<RarWriteEntry> mixed_entries() {
    return {{"text.txt", sample_text(120 * 1024, 1)},
            {"empty.bin", {}},
            {"data/binary.bin", sample_binary(80 * 1024, 2)},
            {"random.bin", sample_random(5000, 3)},
            {"stereo.raw", sample_audio(90 * 1024, 2, 4)},
            {"again.txt", sample_text(60 * 1024, 1)},
            {"tiny.txt", {'h', 'i'}}};
}

// Builds the whole table, sample data included, before the tests run. Names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
std::vector<UnarCase> unar_cases() {
    std::vector<UnarCase> rows;
    auto add = [&](UnarCase c) { rows.push_back(std::move(c)); };
    add({.name = "stored", .level = 0, .entries = mixed_entries()});
    add({.name = "stored_solid_encrypted", .level = 0, .solid = true, .password = "stored", .entries = mixed_entries()});
    for (int level = 1; level <= 5; level++) {
        add({.name = "level" + std::to_string(level), .level = level, .entries = mixed_entries()});
        add({.name = "level" + std::to_string(level) + "_solid", .level = level, .solid = true, .entries = mixed_entries()});
    }
    // The second entry's size, 7001, leaves a remainder of 1, 2 and 1 when divided by 2, 3 and 4,
    // so with several channels the data ends partway through a group. 300 * 1024 divides evenly by
    // all four counts.
    for (int channels = 1; channels <= 4; channels++) {
        add({.name = "multimedia" + std::to_string(channels),
             .multimedia = true,
             .choice = RarWriteChoice::multimedia,
             .entries = {{"a.raw", sample_audio(300 * 1024, channels, 10 + channels)},
                         {"b.raw", sample_audio(7001, channels, 20 + channels)}}});
        add({.name = "multimedia" + std::to_string(channels) + "_solid",
             .solid = true,
             .multimedia = true,
             .choice = RarWriteChoice::multimedia,
             .entries = {{"a.raw", sample_audio(300 * 1024, channels, 10 + channels)},
                         {"b.raw", sample_audio(7001, channels, 20 + channels)}}});
    }
    // Here `choice` keeps its default, smallest, while multimedia is on, and the entries include
    // text and random bytes besides audio.
    for (bool solid : {false, true})
        add({.name = solid ? "multimedia_mixed_solid" : "multimedia_mixed",
             .solid = solid,
             .multimedia = true,
             .entries = mixed_entries()});
    add({.name = "encrypted", .level = 1, .password = "secret", .entries = mixed_entries()});
    add({.name = "encrypted_solid", .level = 1, .solid = true, .password = "secret", .entries = mixed_entries()});
    add({.name = "encrypted_solid_multimedia", .level = 5, .solid = true, .multimedia = true, .password = "x",
         .entries = mixed_entries()});
    add({.name = "empty_only", .entries = {{"a", {}}, {"b", {}}}});
    add({.name = "empty_only_solid", .solid = true, .entries = {{"a", {}}, {"b", {}}}});
    // Empty entries sit between two made by the same call, so b.txt has to decode correctly after
    // entries that carry no data.
    add({.name = "empty_between_solid",
         .solid = true,
         .entries = {{"a.txt", sample_text(30000, 5)}, {"e1", {}}, {"e2", {}}, {"b.txt", sample_text(30000, 5)}}});
    add({.name = "repeated_3mib", .level = 1, .entries = {{"big.txt", repeated_text(3 << 20)}}});
    add({.name = "repeated_3mib_solid",
         .level = 1,
         .solid = true,
         .entries = {{"big.txt", repeated_text(3 << 20)}, {"after.txt", sample_text(50000, 6)}}});
    add({.name = "far_matches", .level = 2, .entries = {{"far.bin", far_repeat()}}});
    // The first entry alone is 1228800 bytes, already over 1 MiB (1048576), and two more follow it
    // in the same solid run.
    add({.name = "over_1mib_solid_encrypted",
         .level = 2,
         .solid = true,
         .password = "big",
         .entries = {{"a.txt", sample_text(1200 * 1024, 7)},
                     {"b.bin", sample_binary(300 * 1024, 8)},
                     {"c.txt", sample_text(200 * 1024, 7)}}});
    return rows;
}

// ScratchDir is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnarTable : public ScratchDir, public ::testing::WithParamInterface<UnarCase> {};

TEST_P(UnarTable, ExtractsEveryEntryByteForByte) {
    if (!unar_present()) GTEST_SKIP() << "unar is not installed: the independent reader's check is skipped";
    const UnarCase& c = GetParam();
    RarWriteOptions o;
    o.level = c.level;
    o.solid = c.solid;
    o.multimedia = c.multimedia;
    o.choice = c.choice;
    o.password = c.password;
    const fs::path archive = path("test.rar");
    ASSERT_EQ(rarwrite_to_file(c.entries, o, archive.c_str()), RarWriteStatus::ok);

    const fs::path out = dir / "out";
    const fs::path log = dir / "unar.txt";
    // The result is kept rather than checked at once, so that the log can be read first and shown
    // with a failure.
    bool ok = unar_extract(archive, c.password, out, log);
    std::string report;
    {
        std::ifstream in(log);
        report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_TRUE(ok) << report;
    for (const RarWriteEntry& e : c.entries) {
        SCOPED_TRACE(e.name);
        const fs::path file = out / e.name;
        // This must stop the test: file_bytes returns nothing for a missing file, which would pass
        // as a match for an empty entry.
        ASSERT_TRUE(fs::exists(file)) << report;
        EXPECT_TRUE(file_bytes(file) == e.data) << report;
        // Reading the same entry with our own reader shows whether a failure is shared by both
        // readers or belongs to one.
        Extracted ours = read_back(archive.string(), e.name, c.password);
        EXPECT_TRUE(ours.ok);
        EXPECT_TRUE(ours.data == e.data);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnarTable, ::testing::ValuesIn(unar_cases()),
                         [](const ::testing::TestParamInfo<UnarCase>& info) { return info.param.name; });

#ifdef TUSSE_STAGE_DIR
// The show's own archive as the content build made it: solid, encrypted, level 1.
class UnarContent : public ScratchDir {};

TEST_F(UnarContent, ShowArchiveExtractsLikeTheDataFolder) {
    if (!unar_present()) GTEST_SKIP() << "unar is not installed: the independent reader's check is skipped";
    const fs::path stage = TUSSE_STAGE_DIR;
    ASSERT_TRUE(fs::exists(stage / "vazov.tmp"));
    const fs::path out = dir / "out";
    const fs::path log = dir / "unar.txt";
    EXPECT_TRUE(unar_extract(stage / "vazov.tmp", TUSSE_ARCHIVE_PASSWORD, out, log));
    size_t files = 0;
    // The walk does not descend into subfolders, so the data folder is expected to be flat.
    for (const auto& entry : fs::directory_iterator(stage / "data")) {
        SCOPED_TRACE(entry.path().filename().string());
        const fs::path file = out / entry.path().filename();
        ASSERT_TRUE(fs::exists(file));
        EXPECT_TRUE(file_bytes(file) == file_bytes(entry.path()));
        files++;
    }
    // With an empty data folder the loop would check nothing and pass; at least 11 files are
    // required.
    EXPECT_GT(files, 10u);
    // The loop finds files missing from the archive; the equal count finds extra ones. It holds
    // only because the log lies beside `out`, not in it.
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(out), fs::directory_iterator())), files);
}
#endif

}  // namespace
