// Streamed extraction (rar_extract_to): the bytes the in-memory path delivers, in
// pieces no larger than the window, whatever the entry's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "rar/rar.h"
#include "rar/rar_crc.h"
#include "rar/rar_unpack.h"
#include "tests/rar/rar_fixture.h"

namespace {

constexpr uint32_t dist_base_36 = 262144;  // distance slots 36 and 47 both carry 16 extra bits
constexpr uint32_t dist_base_47 = 983040;

// Literals, one match code and "repeat the last match": enough for streams of any size.
LzCodes stream_codes(std::vector<uint8_t>& lengths)
{
    std::vector<uint32_t> main(256);
    for (uint32_t i = 0; i < 256; i++)
        main[i] = i;
    main.push_back(256);
    main.push_back(297);  // length slot 27: 224 + 31 + 3, +2 at these distances = 260
    lengths = lz_lengths(main, {36, 47}, {0});
    return lz_codes(lengths);
}

// `literals`, then `matches` copies of 260 bytes from `distance` back (slot 36 or 47):
// the first coded in full, the others as repeats of it. `history`, the bytes before
// the entry (solid), and the entry's expected output go into `out`.
struct LzEntry {
    Bytes stream;
    Bytes data;
};
LzEntry lz_entry(const Bytes& literals, uint32_t matches, uint32_t distance, const Bytes& history = {},
                 bool with_tables = true, bool with_data = true)
{
    std::vector<uint8_t> lengths;
    LzCodes codes = stream_codes(lengths);
    BitWriter w;
    if (with_tables)
        put_tables(w, lengths);
    for (uint8_t b : literals)
        put_symbol(w, codes.main, b);
    uint32_t slot = distance > dist_base_47 ? 47 : 36;
    for (uint32_t i = 0; i < matches; i++) {
        if (i > 0) {
            put_symbol(w, codes.main, 256);
            continue;
        }
        put_symbol(w, codes.main, 297);
        w.put(31, 5);
        put_symbol(w, codes.dist, slot);
        w.put(distance - 1 - (slot == 47 ? dist_base_47 : dist_base_36), 16);
    }
    if (!with_data)
        return {w.finish(), {}};
    Bytes all = history;
    all.insert(all.end(), literals.begin(), literals.end());
    for (uint32_t i = 0; i < matches * 260; i++)
        all.push_back(all.size() >= distance ? all[all.size() - distance] : 0);
    return {w.finish(), Bytes(all.begin() + long(history.size()), all.end())};
}

Bytes noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = uint8_t(seed >> 24);
    }
    return b;
}

FixtureEntry packed(const std::string& name, const LzEntry& e, uint16_t flags = 0)
{
    FixtureEntry f;
    f.name = name;
    f.method = 0x33;
    f.packed = e.stream;
    f.unp_size = uint32_t(e.data.size());
    f.file_crc = fixture_crc(e.data);
    f.flags = flags;
    return f;
}

struct Streamed {
    int result = 0;
    uint32_t size = 12345;
    Bytes data;
    std::vector<uint32_t> pieces;
    uint32_t refuse_at = UINT32_MAX;  // the sink refuses this piece (0-based)
};

bool collect(void* context, const uint8_t* data, uint32_t size)
{
    Streamed& s = *static_cast<Streamed*>(context);
    if (s.pieces.size() == s.refuse_at)
        return false;
    s.pieces.push_back(size);
    s.data.insert(s.data.end(), data, data + size);
    return true;
}

Streamed stream(const std::string& archive, const std::string& name, const char* password = nullptr,
                uint32_t refuse_at = UINT32_MAX)
{
    Streamed s;
    s.refuse_at = refuse_at;
    s.result = rar_extract_to({collect, &s}, &s.size, name.c_str(), archive.c_str(), password);
    return s;
}

}  // namespace

// Each case is extracted both ways; the streamed pieces never exceed the window and
// add up to the entry. Sizes sit on the window's edges (a wrap on the last byte, one
// past it) and on a flush run's, and stored reads cross their 64 KiB chunks.
TEST(RarStream, SameBytesAsInMemory)
{
    const Bytes text = noise(100003, 1);
    const LzEntry front = lz_entry(noise(300000, 2), 0, 1);
    struct Case {
        const char* label;
        std::vector<FixtureEntry> entries;
        uint16_t main_flags;
        const char* password;
        Bytes expected;
    };
    std::vector<Case> cases = {
        {"stored", {stored_entry("x", text)}, 0, nullptr, text},
        {"stored, encrypted, ending inside a block", {stored_entry("x", text, "pw")}, 0, "pw", text},
        {"empty", {stored_entry("x", {})}, 0, nullptr, {}},
    };
    const uint32_t sizes[] = {(1u << 17) - 270, 1u << 17, RAR_WINDOW_SIZE - 1, RAR_WINDOW_SIZE, RAR_WINDOW_SIZE + 1};
    for (uint32_t n : sizes) {
        LzEntry e = lz_entry(noise(n, n), 0, 1);
        cases.push_back({"literals", {packed("x", e)}, 0, nullptr, e.data});
    }
    // A match that wraps the window, two windows' worth of repeats behind it.
    LzEntry wraps = lz_entry(noise(RAR_WINDOW_SIZE - 100, 3), 8200, RAR_WINDOW_SIZE);
    cases.push_back({"matches across the wrap", {packed("x", wraps)}, 0, nullptr, wraps.data});
    FixtureEntry locked = packed("x", wraps, 0x0004);
    locked.packed = encrypt_blocks(wraps.stream, "pw");
    cases.push_back({"encrypted", {locked}, 0, "pw", wraps.data});
    // Solid: the entry in front is decoded without being delivered; the second one
    // continues its stream (no tables of its own) and copies from its bytes.
    LzEntry next = lz_entry(noise(1000, 4), 3, dist_base_36 + 1, front.data, false);
    cases.push_back({"solid continuation", {packed("a", front), packed("x", next, 0x0010)}, 0x0008, nullptr, next.data});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.expected.size()) + " bytes");
        const std::string path = write_scratch("stream.rar", archive_bytes(c.entries, c.main_flags));
        Streamed s = stream(path, "x", c.password);
        EXPECT_EQ(s.result, 1);
        EXPECT_EQ(s.size, c.expected.size());
        EXPECT_TRUE(s.data == c.expected);
        for (uint32_t piece : s.pieces)
            EXPECT_LE(piece, RAR_WINDOW_SIZE);
        Extracted m = extract(path, "x", c.password);
        EXPECT_EQ(m.result, 1);
        EXPECT_TRUE(m.data == c.expected);
    }
}

// Past the in-memory cap: 1 MiB of literals and then a million repeats of a 260-byte
// match from a whole window back, so the entry repeats its first MiB. The memory path
// refuses it; the stream delivers it, checked piece by piece rather than kept.
TEST(RarStream, EntryPastTheMemoryCap)
{
    const uint32_t repeats = 1u << 20;
    const Bytes first = noise(RAR_WINDOW_SIZE, 7);
    FixtureEntry entry = packed("big", lz_entry(first, repeats, RAR_WINDOW_SIZE, {}, true, false));
    entry.unp_size = RAR_WINDOW_SIZE + 260 * repeats;
    ASSERT_GT(entry.unp_size, RAR_MAX_ENTRY_SIZE);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t at = 0; at < entry.unp_size; at += RAR_WINDOW_SIZE)
        crc = crc32_update(crc, first.data(), std::min<uint64_t>(RAR_WINDOW_SIZE, entry.unp_size - at));
    entry.file_crc = ~crc;
    const std::string path = write_scratch("big.rar", archive_bytes({entry}));

    struct Check {
        const Bytes* first;
        uint64_t offset = 0;
        bool same = true;
        uint32_t largest = 0;
    } check{&first};
    RarSink sink = {[](void* context, const uint8_t* data, uint32_t size) {
                        Check& c = *static_cast<Check*>(context);
                        c.largest = std::max(c.largest, size);
                        while (size > 0) {
                            uint32_t at = uint32_t(c.offset & RAR_WINDOW_MASK);
                            uint32_t n = std::min(size, RAR_WINDOW_SIZE - at);
                            c.same = c.same && std::memcmp(data, c.first->data() + at, n) == 0;
                            c.offset += n;
                            data += n;
                            size -= n;
                        }
                        return true;
                    },
                    &check};
    uint32_t size = 0;
    EXPECT_EQ(rar_extract_to(sink, &size, "big", path.c_str(), nullptr), 1);
    EXPECT_EQ(size, entry.unp_size);
    EXPECT_EQ(check.offset, entry.unp_size);
    EXPECT_TRUE(check.same);
    EXPECT_LE(check.largest, RAR_WINDOW_SIZE);

    LogFolder log;
    EXPECT_EQ(extract(path, "big").result, 0);
    EXPECT_NE(log.text().find("can't allocate memory for the file decompression"), std::string::npos);
    std::filesystem::remove(path);
}

// A sink that refuses a piece ends the extraction there, compressed or stored, with
// no CRC complaint (the data were fine); the next call starts afresh.
TEST(RarStream, RefusedPieceStopsTheExtraction)
{
    const LzEntry lz = lz_entry(noise(RAR_WINDOW_SIZE, 8), 0, 1);
    const Bytes text = noise(200000, 9);
    for (const FixtureEntry& entry : {packed("x", lz), stored_entry("x", text)}) {
        SCOPED_TRACE(entry.method);
        const std::string path = write_scratch("refuse.rar", archive_bytes({entry}));
        LogFolder log;
        Streamed s = stream(path, "x", nullptr, 1);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.size, 0u);
        EXPECT_EQ(s.pieces.size(), 1u) << "pieces after the refusal";
        EXPECT_EQ(log.text().find("CRC32 error"), std::string::npos);
        EXPECT_NE(log.text().find("Error - couldn't extract"), std::string::npos);
        Streamed again = stream(path, "x");
        EXPECT_EQ(again.result, 1);
        EXPECT_EQ(again.size, entry.unp_size);
    }
}

// A damaged entry fails after its bytes went out: the caller learns it from the result.
TEST(RarStream, DamagedEntryFailsAtTheEnd)
{
    LzEntry e = lz_entry(noise(5000, 10), 2, dist_base_36 + 1);
    FixtureEntry locked = packed("x", e, 0x0004);
    locked.packed = encrypt_blocks(e.stream, "right");
    FixtureEntry wrong_crc = packed("x", e);
    wrong_crc.file_crc ^= 1;
    for (const auto& [entry, password] : {std::pair{locked, "wrong"}, std::pair{wrong_crc, (const char*)nullptr}}) {
        LogFolder log;
        Streamed s = stream(write_scratch("bad.rar", archive_bytes({entry})), "x", password);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(s.size, 0u);
        EXPECT_NE(log.text().find("CRC32 error - file couldn't be decompressed correctly!"), std::string::npos);
    }
}
