// Writer -> reader round trips, solid streams, encryption and the writer's refusals.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "rar/rar_crc.h"
#include "rarwrite_support.h"
#include "tools/rarwrite/rarlist.h"
#include "tools/rarwrite/samples.h"

namespace {

// Packs generated samples with the writer and holds the result against the bytes the reader gives
// back, the coding and packed size in the writer's report, and the header bytes themselves. Two
// table-driven suites cover single entries and solid streams; their rows hold only sizes, kinds
// and options, and the test body generates the data. Separate tests take an entry of several
// contents, password lengths, refused arguments and time stamps. Tests that need the reader write
// to a scratch directory, while the refusal and header tests stay in memory.
enum class Content { text, binary, random, audio, far_repeats, zeros };

const char* content_name(Content c) {
    switch (c) {
    case Content::text: return "text";
    case Content::binary: return "binary";
    case Content::random: return "random";
    case Content::audio: return "audio";
    case Content::far_repeats: return "far_repeats";
    case Content::zeros: return "zeros";
    }
    return "?";
}

// Random data with its first 300 KiB repeated 600 KiB later: matches of the longest
// length at distances beyond 0x40000, where lengths carry two extra bytes.
std::vector<uint8_t> far_repeats(size_t size) {
    std::vector<uint8_t> d = sample_random(size, 7);
    const size_t run = 300 * 1024, gap = 600 * 1024;
    // The loop reads bytes it has already written, so everything past the first 614400 bytes
    // repeats with that period, which is above 0x40000 (262144). The low bit is flipped wherever i
    // is a multiple of 307200, which ends a match running across that point. A size of 600 KiB or
    // less never enters the loop and stays purely random.
    for (size_t i = gap; i < size; i++) d[i] = d[i - gap] ^ (i % run == 0 ? 1 : 0);
    return d;
}

std::vector<uint8_t> make(Content c, size_t size) {
    switch (c) {
    case Content::text: return sample_text(size);
    case Content::binary: return sample_binary(size);
    case Content::random: return sample_random(size);
    case Content::audio: return sample_audio(size, 2);
    case Content::far_repeats: return far_repeats(size);
    case Content::zeros: return std::vector<uint8_t>(size, 0);
    }
    return {};
}

// How the entry is to be coded, and what the writer must report for it.
struct Mode {
    // Becomes part of the googletest name, so it may hold only letters, digits and underscores.
    const char* name;
    int level;
    RarWriteChoice choice;
    bool multimedia;
};

// Level 0 alone makes the writer store; the test expects stored for it whatever the choice says.
const Mode kStored{"stored", 0, RarWriteChoice::smallest, false};
const Mode kLz{"lz", 3, RarWriteChoice::lz, false};
const Mode kAudio{"multimedia", 2, RarWriteChoice::multimedia, true};
// Leaves the decision to the writer with multimedia blocks allowed, so the test can check that
// random data ends up stored and longer audio is not coded as plain LZ.
const Mode kSmallest{"smallest", 5, RarWriteChoice::smallest, true};
const Mode kSmallestFast{"smallest_m1", 1, RarWriteChoice::smallest, true};

struct RoundTrip {
    size_t size;
    Content content;
    Mode mode;
    bool encrypted;
};

// Builds names such as 4095_audio_lz_enc. Googletest needs them unique, so two rows may not agree
// in size, content, mode name and encryption all at once.
std::string row_name(const ::testing::TestParamInfo<RoundTrip>& info) {
    const RoundTrip& r = info.param;
    return std::to_string(r.size) + "_" + content_name(r.content) + "_" + r.mode.name + (r.encrypted ? "_enc" : "");
}

// ScratchDir has to supply the ::testing::Test base, because WithParamInterface adds only
// GetParam().
class WriterRoundTrip : public ScratchDir, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(WriterRoundTrip, ReaderGetsTheBytesBack) {
    const RoundTrip& r = GetParam();
    // A small entry in front, so the reader walks past a header and packed data first.
    std::vector<RarWriteEntry> entries(2);
    entries[0].name = "lead/in.txt";
    entries[0].data = sample_text(700, 3);
    entries[1].name = "data/entry.bin";
    entries[1].data = make(r.content, r.size);
    RarWriteOptions o;
    o.level = r.mode.level;
    o.choice = r.mode.choice;
    o.multimedia = r.mode.multimedia;
    // A null password means no encryption, both here and when the same pointer is handed to
    // read_back below.
    o.password = r.encrypted ? "kjempehemmelig" : nullptr;
    std::vector<RarWriteReport> report;
    const std::string archive = path("a.rar");
    // Must be an ASSERT: the lines below index the report, which can't be relied on after a failed
    // write.
    ASSERT_EQ(rarwrite_to_file(entries, o, archive.c_str(), &report), RarWriteStatus::ok);

    const RarWriteReport& rep = report[1];
    // Comes first because an empty entry or level 0 is stored even when the row forces LZ or
    // multimedia. The forced choices come next and hold for any content, random bytes included;
    // only then does the content decide.
    if (r.size == 0 || r.mode.level == 0) {
        EXPECT_EQ(rep.coding, RarWriteCoding::stored);
    } else if (r.mode.choice == RarWriteChoice::lz) {
        EXPECT_EQ(rep.coding, RarWriteCoding::lz);
    } else if (r.mode.choice == RarWriteChoice::multimedia) {
        EXPECT_EQ(rep.coding, RarWriteCoding::multimedia);
    } else if (r.content == Content::random) {
        EXPECT_EQ(rep.coding, RarWriteCoding::stored);
    } else if (r.content == Content::audio && r.size > 4096) {
        // Sizes 1 and 4095 are left out by the condition above, so nothing is expected of the
        // coding of very short audio. Multimedia, mixed and stored all pass.
        EXPECT_NE(rep.coding, RarWriteCoding::lz) << "audio should use multimedia blocks";
    }
    if (r.encrypted) {
        // The cipher works on 16-byte blocks, so a stored entry of 4095 bytes can't keep that
        // size: the next multiple of 16 is 4096. An empty entry passes with 0.
        EXPECT_EQ(rep.pack_size % 16, 0u);
    } else if (rep.coding == RarWriteCoding::stored) {
        EXPECT_EQ(rep.pack_size, r.size);
    }

    for (const RarWriteEntry& e : entries) {
        Extracted got = read_back(archive, e.name, o.password);
        ASSERT_TRUE(got.ok) << e.name;
        ASSERT_EQ(got.data.size(), e.data.size()) << e.name;
        EXPECT_TRUE(got.data == e.data) << e.name;
    }
    // An empty entry has no packed bytes for a wrong password to garble, so refusal is checked
    // only from one byte up. The wrong password has the right length and differs in its last
    // letter alone.
    if (r.encrypted && r.size > 0) {
        EXPECT_FALSE(read_back(archive, entries[1].name, "kjempehemmelih").ok) << "wrong password accepted";
        EXPECT_FALSE(read_back(archive, entries[1].name, nullptr).ok) << "no password accepted";
    }
}

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> rows;
    // The last size is one byte more than the 1 MiB window, so the write position has to pass the
    // window's end.
    const size_t sizes[] = {0, 1, 4095, 1024 * 1024 + 1};
    const Content contents[] = {Content::text, Content::binary, Content::random, Content::audio};
    const Mode modes[] = {kStored, kLz, kAudio, kSmallest};
    // The three small sizes give 3 * 4 * 4 * 2 = 96 rows and the large one 16. There the parity of
    // content index plus mode index picks encryption: text (0) with stored (0) runs plain, text
    // with lz (1) encrypted. The mode index is &m - modes, so m must remain a reference into the
    // array; a copy would make the subtraction meaningless.
    for (size_t size : sizes)
        for (Content c : contents)
            for (const Mode& m : modes)
                for (bool enc : {false, true})
                    // Every small row runs both ways; the big ones alternate to keep the run short.
                    if (size < 4096 || enc == (int(c) + int(&m - modes)) % 2) rows.push_back({size, c, m, enc});
    const size_t big = 5 * 1024 * 1024;
    // Only the audio row is encrypted here.
    for (Content c : contents) rows.push_back({big, c, kSmallestFast, c == Content::audio});
    rows.push_back({big, Content::text, kLz, true});
    rows.push_back({big, Content::audio, kAudio, false});
    // 2 MiB leaves 1482752 bytes after the first 600 KiB, all of them repeats at the far distance.
    rows.push_back({2 * 1024 * 1024, Content::far_repeats, kLz, false});
    rows.push_back({2 * 1024 * 1024, Content::far_repeats, kSmallest, true});
    // One symbol for nearly everything: the longest codes, the densest packing.
    rows.push_back({big, Content::zeros, kSmallest, false});
    rows.push_back({1024 * 1024 + 1, Content::zeros, kLz, true});
    rows.push_back({4095, Content::zeros, kAudio, false});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, WriterRoundTrip, ::testing::ValuesIn(round_trips()), row_name);

// Solid: three entries in one stream; the third can only be decoded after the first two.
struct SolidCase {
    const char* name;
    RarWriteChoice choice;
    bool encrypted;
    bool random_middle;  // a random middle entry, compressed all the same: a stored one
                         // inside the stream trips readers that run the stream across entries
};

class WriterSolid : public ScratchDir, public ::testing::WithParamInterface<SolidCase> {};

TEST_P(WriterSolid, ThirdEntryBuildsOnTheFirstTwo) {
    const SolidCase& s = GetParam();
    std::vector<RarWriteEntry> entries(3);
    entries[0] = {"one.txt", sample_text(300 * 1024, 11)};
    // Either middle entry keeps the first one inside the 1 MiB window: a byte of the third entry
    // lies 500 KiB behind its twin in the first, or 350 KiB with the random middle. A much larger
    // middle would push the twin out and break the size check below.
    entries[1] = {"two.bin", s.random_middle ? sample_random(50 * 1024, 12) : sample_audio(200 * 1024, 2, 12)};
    entries[2] = {"three.txt", entries[0].data};
    // Changes 75 of the 307200 bytes, so matches against the first entry break every 4096 bytes
    // but stay long in between.
    for (size_t i = 0; i < entries[2].data.size(); i += 4096) entries[2].data[i] ^= 0x20;
    RarWriteOptions o;
    o.solid = true;
    o.multimedia = true;
    o.choice = s.choice;
    o.password = s.encrypted ? "x" : nullptr;
    std::vector<RarWriteReport> report;
    const std::string archive = path("solid.rar");
    ASSERT_EQ(rarwrite_to_file(entries, o, archive.c_str(), &report), RarWriteStatus::ok);

    // The third entry is the first with every 4096th byte changed: in one stream it
    // costs a fraction of what the first did.
    EXPECT_LT(report[2].pack_size, report[0].pack_size / 4);
    RarListing listing;
    ASSERT_TRUE(rarlist_read(archive.c_str(), listing));
    EXPECT_TRUE(listing.solid);
    ASSERT_EQ(listing.entries.size(), 3u);
    // The first entry starts the stream and must not carry the solid bit 0x0010; those after it
    // must, since they need what came before.
    EXPECT_EQ(listing.entries[0].flags & 0x0010, 0);
    EXPECT_EQ(listing.entries[1].flags & 0x0010, 0x0010);
    EXPECT_EQ(listing.entries[2].flags & 0x0010, 0x0010);
    EXPECT_NE(report[1].coding, RarWriteCoding::stored);

    // The third entry is read first, so no earlier read in this test can have decoded the two it
    // depends on. Going back to the first then asks for the start of the stream again.
    for (int i : {2, 0, 1}) {
        Extracted got = read_back(archive, entries[i].name, o.password);
        ASSERT_TRUE(got.ok) << entries[i].name;
        EXPECT_TRUE(got.data == entries[i].data) << entries[i].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WriterSolid,
                         ::testing::Values(SolidCase{"smallest", RarWriteChoice::smallest, false, false},
                                           SolidCase{"smallest_enc", RarWriteChoice::smallest, true, false},
                                           SolidCase{"lz_enc", RarWriteChoice::lz, true, false},
                                           SolidCase{"random_middle", RarWriteChoice::smallest, false, true},
                                           SolidCase{"random_middle_enc", RarWriteChoice::smallest, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using WriterArchive = ScratchDir;

// One entry that changes character half-way: LZ blocks and multimedia blocks in one
// stream, with table switches both ways and channel counts that differ.
TEST_F(WriterArchive, MixedEntrySwitchesBetweenBlockKinds) {
    std::vector<uint8_t> data = sample_text(400 * 1024, 5);
    std::vector<uint8_t> audio = sample_audio(600 * 1024, 2, 6);
    data.insert(data.end(), audio.begin(), audio.end());
    // The odd length puts the binary tail at offset 1331201, so the switch back from audio does
    // not fall on an even byte.
    std::vector<uint8_t> mono = sample_audio(300 * 1024 + 1, 1, 8);
    data.insert(data.end(), mono.begin(), mono.end());
    std::vector<uint8_t> tail = sample_binary(300 * 1024, 9);
    data.insert(data.end(), tail.begin(), tail.end());
    std::vector<RarWriteEntry> entries{{"mixed.bin", data}};
    RarWriteOptions o;
    o.multimedia = true;
    // The cast gives both list elements the type const char*; a bare nullptr would leave the
    // list's type undeducible. The second pass writes over the first pass's m.rar.
    for (const char* password : {(const char*)nullptr, "pw"}) {
        o.password = password;
        std::vector<RarWriteReport> report;
        ASSERT_EQ(rarwrite_to_file(entries, o, path("m.rar").c_str(), &report), RarWriteStatus::ok);
        EXPECT_EQ(report[0].coding, RarWriteCoding::mixed);
        Extracted got = read_back(path("m.rar"), "mixed.bin", password);
        ASSERT_TRUE(got.ok);
        EXPECT_TRUE(got.data == data);
    }
}

// -m5 codes each 256 KiB segment with its own parse and those of -m3 and -m1, and
// keeps whichever takes the fewest bits: an entry of one segment is never larger at
// -m5. Counted lines are the input where -m1's greedy parse beats -m3's.
TEST_F(WriterArchive, LevelFiveIsNeverLargerThanOneOrThreeOnOneSegment) {
    std::string lines;
    for (int i = 100000; i <= 130000; i++) lines += std::to_string(i) + "\n";  // 210007 bytes, as from seq
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        bool multimedia;
    } cases[] = {
        {"counted lines", {lines.begin(), lines.end()}, false},
        {"text", sample_text(200000, 3), false},
        {"audio as LZ", sample_audio(200000, 2, 4), false},
        {"audio -mm", sample_audio(200000, 2, 4), true},
        {"binary", sample_binary(200000, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RarWriteEntry> entries{{"in.dat", c.data}};
        size_t sizes[6] = {};
        for (int level : {1, 3, 5}) {
            RarWriteOptions o;
            o.level = level;
            o.multimedia = c.multimedia;
            std::vector<uint8_t> out;
            ASSERT_EQ(rarwrite_to_memory(entries, o, out), RarWriteStatus::ok);
            sizes[level] = out.size();
            if (level == 5) {
                std::FILE* f = std::fopen(path("five.rar").c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fwrite(out.data(), 1, out.size(), f), out.size());
                std::fclose(f);
                Extracted got = read_back(path("five.rar"), "in.dat", nullptr);
                ASSERT_TRUE(got.ok);
                EXPECT_TRUE(got.data == c.data);
            }
        }
        EXPECT_LE(sizes[5], sizes[1]);
        EXPECT_LE(sizes[5], sizes[3]);
    }
}

// The cipher's key set-up runs whole 16-byte blocks of the password; lengths around
// a block boundary and the longest one the reader keeps.
TEST_F(WriterArchive, PasswordLengths) {
    // 33 bytes is two cipher blocks and one byte over, so the last block of the random entry is
    // mostly padding if it is stored.
    std::vector<RarWriteEntry> entries{{"a.txt", sample_text(5000, 2)}, {"b.bin", sample_random(33, 2)}};
    for (size_t n : {1, 15, 16, 17, 255}) {
        std::string password(n, 'q');
        // Letters run a to z and start over, so neighbouring characters differ: length 17 adds a
        // single q after the 16 letters a to p.
        for (size_t i = 0; i < n; i++) password[i] = char('a' + i % 26);
        RarWriteOptions o;
        // The options hold only a pointer, so the string has to outlive both the write and the
        // reads below.
        o.password = password.c_str();
        ASSERT_EQ(rarwrite_to_file(entries, o, path("p.rar").c_str()), RarWriteStatus::ok) << n;
        for (const RarWriteEntry& e : entries) {
            Extracted got = read_back(path("p.rar"), e.name, password.c_str());
            ASSERT_TRUE(got.ok) << n << " " << e.name;
            EXPECT_TRUE(got.data == e.data) << n << " " << e.name;
        }
    }
}

TEST(WriterRefusal, BadArguments) {
    struct Case {
        std::string name;
        int level;
        std::string password;
        RarWriteStatus status;
    };
    // Each refused row has one bad argument, so the expected status does not depend on the order
    // of the writer's checks. The accepted rows mark the limits: 259 characters for a name, 255
    // for a password, and dots inside a longer path component. The name with a zero byte needs its
    // explicit length, or the string would end after the a.
    const Case cases[] = {
        {"", 3, "", RarWriteStatus::bad_name},
        {"/etc/passwd", 3, "", RarWriteStatus::bad_name},
        {"\\windows\\x", 3, "", RarWriteStatus::bad_name},
        {"c:x.txt", 3, "", RarWriteStatus::bad_name},
        {"a/../../b", 3, "", RarWriteStatus::bad_name},
        {"..", 3, "", RarWriteStatus::bad_name},
        {"a\\..\\b", 3, "", RarWriteStatus::bad_name},
        {std::string("a\0b", 3), 3, "", RarWriteStatus::bad_name},
        {std::string(260, 'n'), 3, "", RarWriteStatus::bad_name},
        {std::string(259, 'n'), 3, "", RarWriteStatus::ok},
        {"..a/b..", 3, "", RarWriteStatus::ok},
        {"x", -1, "", RarWriteStatus::bad_level},
        {"x", 6, "", RarWriteStatus::bad_level},
        {"x", 3, std::string(256, 'p'), RarWriteStatus::bad_password},
        {"x", 3, std::string(255, 'p'), RarWriteStatus::ok},
    };
    for (const Case& c : cases) {
        std::vector<RarWriteEntry> entries{{c.name, {1, 2, 3}}};
        RarWriteOptions o;
        o.level = c.level;
        o.password = c.password.c_str();
        // Starts with a byte in it, so finding it empty after a refusal proves that the writer
        // cleared it.
        std::vector<uint8_t> out{9};
        // Prints the length of the name rather than the name, which may hold a zero byte or 260
        // letters.
        EXPECT_EQ(rarwrite_to_memory(entries, o, out), c.status) << c.name.size() << " " << c.level;
        EXPECT_EQ(out.empty(), c.status != RarWriteStatus::ok);
    }
}

// Headers as the reader checks them: CRCs over header and name, flags, methods,
// '\' separators, padded sizes of encrypted entries.
TEST(WriterHeaders, FieldsAndChecksums) {
    std::vector<RarWriteEntry> entries{{"dir/sub/a.txt", sample_text(10000, 4), 0x5A8F6B21},
                                       {"b.raw", sample_random(100, 4)},
                                       {"c.empty", {}}};
    RarWriteOptions o;
    o.level = 4;
    o.solid = true;
    o.password = "abc";
    std::vector<uint8_t> out;
    std::vector<RarWriteReport> report;
    ASSERT_EQ(rarwrite_to_memory(entries, o, out, &report), RarWriteStatus::ok);
    // The test computes its own checksums to compare with, so it sets up the CRC table itself.
    crc32_init_table();
    // Fields are little-endian: the bytes 21 6B 8F 5A read as 0x5A8F6B21. Working in uint32_t
    // keeps the shift by 16 in get32 clear of the sign bit.
    auto get16 = [&](size_t at) { return uint32_t(out[at] | out[at + 1] << 8); };
    auto get32 = [&](size_t at) { return get16(at) | get16(at + 2) << 16; };
    ASSERT_EQ(std::memcmp(out.data(), "Rar!\x1a\x07\x00", 7), 0);
    EXPECT_EQ(out[9], 0x73);
    EXPECT_EQ(get16(10), 0x0008u);
    // The checksum at 7 covers the 11 bytes from 9 to 19 and keeps the low 16 bits. crc32_update
    // returns the running value, hence the inversion here.
    EXPECT_EQ(get16(7), ~crc32_update(0xFFFFFFFF, &out[9], 11) & 0xFFFF);

    // 7 bytes of marker and 13 of archive header come before the first entry.
    size_t at = 20;
    // Solid: random bytes stay in the stream, compressed; only an empty entry is stored.
    // Every entry declares the 1 MiB window (0x0080).
    const uint32_t methods[] = {0x34, 0x34, 0x30};
    // 0x8094 is 0x8084 with the solid bit 0x0010 added, which the empty entry carries too although
    // it is stored.
    const uint32_t flags[] = {0x8084, 0x8094, 0x8094};
    for (size_t i = 0; i < entries.size(); i++) {
        const RarWriteEntry& e = entries[i];
        uint32_t name_size = get16(at + 26);
        // Stops here on a mismatch, because the size read from the archive bounds the ranges used
        // below.
        ASSERT_EQ(name_size, e.name.size());
        std::string name(out.begin() + long(at + 32), out.begin() + long(at + 32 + name_size));
        std::string expected = e.name;
        std::replace(expected.begin(), expected.end(), '/', '\\');
        EXPECT_EQ(name, expected);
        // Covers the 32-byte header without its own two checksum bytes, plus the name: 43 bytes
        // for the 13 characters of dir/sub/a.txt.
        EXPECT_EQ(get16(at), ~crc32_update(0xFFFFFFFF, &out[at + 2], 30 + name_size) & 0xFFFF);
        EXPECT_EQ(out[at + 2], 0x74);
        EXPECT_EQ(get16(at + 3), flags[i]);
        EXPECT_EQ(get16(at + 5), 32 + name_size);
        EXPECT_EQ(get32(at + 7), report[i].pack_size);
        EXPECT_EQ(get32(at + 7) % 16, 0u);
        EXPECT_EQ(get32(at + 11), e.data.size());
        // Taken over the plain data and kept at full 32 bits; for the empty entry it comes to 0.
        EXPECT_EQ(get32(at + 16), ~crc32_update(0xFFFFFFFF, e.data.data(), e.data.size()));
        EXPECT_EQ(get32(at + 20), e.dos_time);
        EXPECT_EQ(out[at + 24], 20);
        EXPECT_EQ(out[at + 25], methods[i]);
        at += 32 + name_size + get32(at + 7);
    }
    // The last entry's data ends the archive, with no closing block after it.
    EXPECT_EQ(at, out.size());
}

TEST(WriterDosTime, KnownDates) {
    // The expected values are in UTC, so the zone is fixed before the first conversion. The
    // setting stays in force for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(rarwrite_dos_time(0), 0x00210000u);           // before 1980: the format's first day
    EXPECT_EQ(rarwrite_dos_time(315532800), 0x00210000u);   // 1980-01-01 00:00:00
    // The date half is 43 << 9 | 11 << 5 | 14 = 0x576E, with years counted from 1980. The time
    // half is 22 << 11 | 13 << 5 | 10 = 0xB1AA, with seconds stored in steps of two.
    EXPECT_EQ(rarwrite_dos_time(1700000000), 0x576EB1AAu);  // 2023-11-14 22:13:20
}

}  // namespace

// A source is read up to the size it had when it was opened: a device that says 0
// and never ends fails the archive (io_error, no file left) rather than being read
// without end. Run in a child with an alarm, so that a regression fails, not hangs.
TEST_F(ScratchDir, SourceThatNeverEndsFailsTheArchive) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        const std::string archive = path("endless.rar");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            RarWriteEntry e;
            e.name = "endless";
            e.source = device;
            for (int level : {0, 3}) {
                RarWriteOptions o;
                o.level = level;
                if (rarwrite_to_file({{e}}, o, archive.c_str()) != RarWriteStatus::io_error) _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        EXPECT_FALSE(std::filesystem::exists(archive));
        EXPECT_FALSE(std::filesystem::exists(archive + ".part"));
    }
}
