// The 2.0 unpacker on hand-made streams, and the multimedia predictor.
#include <gtest/gtest.h>

#include <cstring>

#include "rar/rar_unpack.h"
#include "tests/rar/rar_fixture.h"

namespace {

// One step of a hand-made LZ stream, with the copy the test expects it to make.
struct Op {
    enum Kind { Literal, Long, Rep, Short, Again } kind;
    uint32_t slot = 0;         // length slot (Long, Rep), short slot (Short), recent index 0..3 (Rep)
    uint32_t extra = 0;        // length extra bits (Long, Rep) or distance extra bits (Short)
    uint32_t dist_slot = 0;    // Long
    uint32_t dist_extra = 0;   // Long
    uint32_t recent = 0;       // Rep: 0 = most recent
    uint32_t length = 0;       // expected copy
    uint32_t distance = 0;     // expected copy
};

const uint8_t length_bits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t dist_bits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                               11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint8_t short_bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Every main, distance and repeat symbol codable: 9, 6 and 5 bits.
std::vector<uint8_t> all_symbols()
{
    std::vector<uint32_t> main(298), dist(48), rep(28);
    for (uint32_t i = 0; i < 298; i++)
        main[i] = i;
    for (uint32_t i = 0; i < 48; i++)
        dist[i] = i;
    for (uint32_t i = 0; i < 28; i++)
        rep[i] = i;
    return lz_lengths(main, dist, rep);
}

void put_op(BitWriter& out, const LzCodes& c, const Op& op)
{
    switch (op.kind) {
    case Op::Literal:
        put_symbol(out, c.main, op.slot);
        break;
    case Op::Long:
        put_symbol(out, c.main, 270 + op.slot);
        out.put(op.extra, length_bits[op.slot]);
        put_symbol(out, c.dist, op.dist_slot);
        out.put(op.dist_extra, dist_bits[op.dist_slot]);
        break;
    case Op::Rep:
        put_symbol(out, c.main, 257 + op.recent);
        put_symbol(out, c.rep, op.slot);
        out.put(op.extra, length_bits[op.slot]);
        break;
    case Op::Short:
        put_symbol(out, c.main, 261 + op.slot);
        out.put(op.extra, short_bits[op.slot]);
        break;
    case Op::Again:
        put_symbol(out, c.main, 256);
        break;
    }
}

// What the ops should produce, from the copies the test states. Before the first
// byte the window holds zeros.
Bytes expected_output(const std::vector<Op>& ops)
{
    Bytes out;
    for (const Op& op : ops) {
        if (op.kind == Op::Literal)
            out.push_back(uint8_t(op.slot));
        else
            for (uint32_t i = 0, reach = op.distance ? op.distance : RAR_WINDOW_SIZE; i < op.length; i++)
                out.push_back(out.size() >= reach ? out[out.size() - reach] : 0);
    }
    return out;
}

std::vector<Op> literals(const Bytes& bytes)
{
    std::vector<Op> ops;
    for (uint8_t b : bytes)
        ops.push_back({Op::Literal, b});
    return ops;
}

Bytes pattern(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = uint8_t(seed >> 16);
    }
    return b;
}

FixtureEntry packed_entry(const std::string& name, const Bytes& stream, const Bytes& data, uint16_t flags = 0)
{
    FixtureEntry e;
    e.name = name;
    e.method = 0x33;
    e.packed = stream;
    e.unp_size = uint32_t(data.size());
    e.file_crc = fixture_crc(data);
    e.flags = flags;
    return e;
}

// A whole entry: the all-symbol tables, then the ops, then `repeats` more
// repeat-last symbols (256) without a vector of them.
Bytes lz_stream(const std::vector<Op>& ops, uint32_t repeats = 0)
{
    BitWriter out;
    std::vector<uint8_t> lengths = all_symbols();
    put_tables(out, lengths);
    LzCodes codes = lz_codes(lengths);
    for (const Op& op : ops)
        put_op(out, codes, op);
    for (uint32_t i = 0; i < repeats; i++)
        put_op(out, codes, {Op::Again});
    return out.finish();
}

Extracted extract_single(const std::string& label, const Bytes& stream, const Bytes& data)
{
    return extract(write_scratch(label, archive_bytes({packed_entry("x", stream, data)})), "x");
}

}  // namespace

TEST(RarUnpack, MatchKinds)
{
    const Bytes abcdefgh = text_bytes("abcdefgh");
    auto with = [&](std::vector<Op> head, std::initializer_list<Op> tail) {
        head.insert(head.end(), tail);
        return head;
    };
    struct Case {
        const char* label;
        std::vector<Op> ops;
        const char* text;  // expected output when short enough to state
    };
    const Case cases[] = {
        {"short match", with(literals(text_bytes("abc")), {{Op::Short, 0, 2, 0, 0, 0, 2, 3}}), "abcab"},
        {"distance 1 repeats", with(literals(text_bytes("x")), {{Op::Long, 2, 0, 0, 0, 0, 5, 1}}), "xxxxxx"},
        {"257 reuses the last distance",
         with(literals(text_bytes("abcd")), {{Op::Short, 0, 3, 0, 0, 0, 2, 4}, {Op::Rep, 0, 0, 0, 0, 0, 2, 4}}),
         "abcdabcd"},
        {"258 reuses the one before",
         with(literals(abcdefgh), {{Op::Short, 1, 3, 0, 0, 0, 2, 8}, {Op::Short, 0, 1, 0, 0, 0, 2, 2},
                                   {Op::Rep, 0, 0, 0, 0, 1, 2, 8}}),
         "abcdefghababef"},
        {"256 repeats the last match",
         with(literals(abcdefgh), {{Op::Short, 1, 3, 0, 0, 0, 2, 8}, {Op::Again, 0, 0, 0, 0, 0, 2, 8}}),
         "abcdefghabcd"},
        {"repeat at 0x101 is one longer",
         with(literals(pattern(300)), {{Op::Long, 0, 0, 16, 0, 0, 3, 0x101}, {Op::Rep, 0, 0, 0, 0, 0, 3, 0x101}}),
         nullptr},
        {"repeat below 0x101 is not",
         with(literals(pattern(300)), {{Op::Long, 0, 0, 15, 63, 0, 3, 0x100}, {Op::Rep, 0, 0, 0, 0, 0, 2, 0x100}}),
         nullptr},
        // Right after a reset every recent distance is 0: the match reads the byte at the
        // write position itself, never written, so zero.
        {"distance 0 reads zeros", with(literals(text_bytes("ab")), {{Op::Rep, 1, 0, 0, 0, 0, 3, 0}}), nullptr},
        {"reaching back before the start reads zeros",
         with(literals(text_bytes("ab")), {{Op::Long, 1, 0, 4, 0, 0, 4, 5}, {Op::Long, 27, 31, 47, 65535, 0, 260, 0x100000}}),
         nullptr},
        {"long match from 0x2000 is one longer",
         with(literals(pattern(0x2100)), {{Op::Long, 5, 0, 25, 2047, 0, 9, 0x2000}, {Op::Long, 5, 0, 25, 2046, 0, 8, 0x1FFF}}),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes stream = lz_stream(c.ops);
        Bytes data = expected_output(c.ops);
        if (c.text) {
            EXPECT_EQ(std::string(data.begin(), data.end()), c.text);
        }
        Extracted x = extract_single("match.rar", stream, data);
        EXPECT_EQ(x.result, 1);
        EXPECT_EQ(x.data, data);
    }
}

// 9-bit literals over 30000 bytes: codes straddle bytes, buffer refills and the 8 KiB
// edge; encrypted, the cipher must run on from one refill to the next.
TEST(RarUnpack, BitInputAcrossRefills)
{
    const Bytes data = pattern(30000, 7);
    Bytes stream = lz_stream(literals(data));
    ASSERT_GT(stream.size(), 3 * 8192u);
    Extracted x = extract_single("refill.rar", stream, data);
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.data, data);

    FixtureEntry locked = packed_entry("x", encrypt_blocks(stream, "refill"), data, 0x0004);
    const std::string path = write_scratch("refill-locked.rar", archive_bytes({locked}));
    EXPECT_EQ(extract(path, "x", "refill").data, data);
    EXPECT_EQ(extract(path, "x", "refilm").result, 0);
}

// Length slot 27 with all five extra bits set is 258; from 0x40000 it gains two: 260,
// the longest match. Then distance 1 fills the window until it wraps more than once.
TEST(RarUnpack, LongestMatchAndWindowWrap)
{
    std::vector<Op> ops = literals(pattern(0x50000 + 500, 3));
    ops.push_back({Op::Long, 27, 31, 36, 0, 0, 260, 0x40001});
    ops.push_back({Op::Long, 27, 31, 36, 65535, 0, 260, 0x50000});
    for (int i = 0; i < 9000; i++)
        ops.push_back({Op::Long, 27, 31, 16, uint32_t(i % 128), 0, 258, 257 + uint32_t(i % 128)});
    Bytes data = expected_output(ops);
    ASSERT_GT(data.size(), 2u * RAR_WINDOW_SIZE + 100000);
    Extracted x = extract_single("wrap.rar", lz_stream(ops), data);
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.size, data.size());
    EXPECT_TRUE(x.data == data);
}

TEST(RarUnpack, LastMatchPastTheEndIsAnOverrun)
{
    std::vector<Op> ops = literals(text_bytes("abc"));
    ops.push_back({Op::Long, 2, 0, 0, 0, 0, 5, 1});
    Bytes data = expected_output(ops);
    data.resize(5);  // the header claims fewer bytes than the last match writes
    LogFolder log;
    Extracted x = extract_single("overrun.rar", lz_stream(ops), data);
    EXPECT_EQ(x.result, 0);
    EXPECT_NE(log.text().find("Fatal! Buffer overrun during decompression!"), std::string::npos);
    EXPECT_NE(log.text().find("CRC32 error"), std::string::npos);
}

// Sizes in headers are untrusted: each decoded symbol costs a bit and yields at most
// 260 bytes, so a requested entry claiming more than its data can give is never
// allocated for; it fails as a cut-off entry does, on its CRC. One claiming more than
// the reader's cap is refused for want of memory. An entry in front of the requested
// one gets no buffer: whatever it claims, only its decoding can fail it.
TEST(RarUnpack, SizesOutOfReach)
{
    const Bytes data = pattern(2000, 5);
    const Bytes stream = lz_stream(literals(data));
    // 1 MiB + 260 * 2^20 bytes from a few hundred KiB: the 256 MiB cap is passed, the
    // data are real. Symbol 256 repeats the 260-byte match over and over.
    std::vector<Op> big_ops = literals(pattern(RAR_WINDOW_SIZE, 6));
    big_ops.push_back({Op::Long, 27, 31, 47, 65535, 0, 260, RAR_WINDOW_SIZE});
    const uint32_t repeats = 1u << 20;
    const Bytes big_stream = lz_stream(big_ops, repeats);
    FixtureEntry big = packed_entry("big", big_stream, {});
    big.unp_size = RAR_WINDOW_SIZE + 260 * (repeats + 1);
    ASSERT_GT(big.unp_size, RAR_MAX_ENTRY_SIZE);

    FixtureEntry overclaim = packed_entry("over", stream, data);
    overclaim.unp_size = uint32_t((stream.size() + 100) * RAR_MAX_EXPANSION);
    FixtureEntry after = packed_entry("y", lz_stream(literals(data)), data);
    FixtureEntry cut = packed_entry("cut", stream, data);
    cut.unp_size = uint32_t((stream.size() + 100) * RAR_MAX_EXPANSION);

    const char* crc_error = "CRC32 error - file couldn't be decompressed correctly!";
    const char* no_memory = "can't allocate memory for the file decompression";
    struct Case {
        const char* label;
        std::vector<FixtureEntry> entries;
        uint16_t main_flags;
        const char* wanted;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {"requested, more than its data can give", {overclaim, after}, 0, "over", 0, crc_error},
        {"requested, past the cap", {big, after}, 0, "big", 0, no_memory},
        {"in front, past the cap, decodes", {big, after}, 0x0008, "y", 1, nullptr},
        {"in front, more than its data can give", {overclaim, after}, 0x0008, "y", 0, crc_error},
        {"in front in a plain archive is not decoded", {overclaim, after}, 0, "y", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogFolder log;
        Extracted x = extract(write_scratch("sizes.rar", archive_bytes(c.entries, c.main_flags)), c.wanted);
        EXPECT_EQ(x.result, c.result);
        if (c.result) {
            EXPECT_EQ(x.data, data);
        }
        std::string text = log.text();
        EXPECT_EQ(text.find(no_memory) != std::string::npos, c.message == no_memory);
        EXPECT_EQ(text.find(crc_error) != std::string::npos, c.message == crc_error);
    }

    // A file cut inside the entry's data: the CRC check fails, however much was claimed.
    for (uint32_t claim : {uint32_t(data.size()), uint32_t(data.size() * RAR_MAX_EXPANSION)}) {
        SCOPED_TRACE(claim);
        cut.unp_size = claim;
        Bytes file = archive_bytes({cut});
        file.resize(file.size() - stream.size() / 2);
        LogFolder log;
        EXPECT_EQ(extract(write_scratch("cut.rar", file), "cut").result, 0);
        EXPECT_NE(log.text().find(crc_error), std::string::npos);
        EXPECT_EQ(log.text().find(no_memory), std::string::npos);
    }
}

TEST(RarUnpack, EmptyAndTruncatedEntries)
{
    Extracted empty = extract_single("empty.rar", lz_stream({}), {});
    EXPECT_EQ(empty.result, 1);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_FALSE(empty.pointer_null);

    const Bytes data = pattern(5000, 9);
    Bytes stream = lz_stream(literals(data));
    stream.resize(stream.size() / 2);
    EXPECT_EQ(extract_single("cut.rar", stream, data).result, 0);
}

// A table read inside an entry; with 0x4000 it adds the new lengths to the old ones (modulo 16).
TEST(RarUnpack, TableDeltas)
{
    BitWriter w;
    std::vector<uint8_t> first = lz_lengths({'a', 'b', 'c', 269}, {0}, {0});
    put_tables(w, first);
    LzCodes a = lz_codes(first);
    put_symbol(w, a.main, 'a');
    put_symbol(w, a.main, 269);
    std::vector<uint8_t> second = lz_lengths({'x', 'y', 'z', 'a', 'b', 'c', 'd', 269}, {1}, {2});
    put_tables(w, second, false, 1, &first);
    LzCodes b = lz_codes(second);
    for (char c : std::string("zdxa"))
        put_symbol(w, b.main, uint8_t(c));
    Bytes data = text_bytes("azdxa");
    Extracted x = extract_single("delta.rar", w.finish(), data);
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.data, data);
}

namespace {

// Small signed prediction errors, the same sequence an independent model was run on.
std::vector<uint32_t> error_symbols(size_t n)
{
    std::vector<uint32_t> s;
    uint32_t x = 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s.push_back(uint32_t(int((x >> 16) % 9) - 4) & 0xFF);
    }
    return s;
}

}  // namespace

// Output CRCs and first bytes from an independent model of the predictor.
TEST(RarMultimedia, BlocksMatchTheModel)
{
    struct Case {
        uint32_t channels;
        uint32_t crc;
        Bytes head;
    };
    const Case cases[] = {
        {1, 0x3494082Fu, {0xfc, 0xfa, 0xf8, 0xfc, 0x00, 0x03, 0x02, 0x04}},
        {2, 0xBDBADE05u, {0xfc, 0xfe, 0xfa, 0x02, 0xfe, 0x05, 0xfd, 0x07}},
        {4, 0x6BAE3E2Fu, {0xfc, 0xfe, 0xfe, 0x04, 0x00, 0x01, 0xfd, 0x06}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        BitWriter w;
        std::vector<uint8_t> lengths(257 * c.channels, 9);
        put_tables(w, lengths, true, c.channels);
        Code code = canonical_code(std::vector<uint8_t>(257, 9));
        for (uint32_t s : error_symbols(1000))
            put_symbol(w, code, s);
        FixtureEntry e = packed_entry("mm", w.finish(), Bytes(1000));
        e.file_crc = c.crc;
        Extracted x = extract(write_scratch("mm.rar", archive_bytes({e})), "mm");
        ASSERT_EQ(x.result, 1);
        EXPECT_EQ(Bytes(x.data.begin(), x.data.begin() + 8), c.head);
    }
}

// Bulk decoding against the byte-at-a-time predictor: large errors (sums near their
// bounds), a table switch in the middle of a round of channels and a new channel count.
TEST(RarMultimedia, RunsMatchByteAtATimeDecoding)
{
    struct Case {
        uint32_t first_channels, first_count, second_channels, second_count;
    };
    const Case cases[] = {{3, 700, 2, 901}, {1, 333, 4, 1000}, {4, 1023, 3, 515}, {2, 64, 2, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_channels * 10 + c.second_channels);
        std::vector<uint32_t> symbols;
        uint32_t x = c.first_count;
        for (uint32_t i = 0; i < c.first_count + c.second_count; i++) {
            x = x * 1103515245u + 12345u;
            symbols.push_back((x >> 16) & 0xFF);
        }

        UnpackState& u = rar_unpack_state;
        std::memset(u.predictors, 0, sizeof u.predictors);
        u.cross_delta = 0;
        u.channel = 0;
        u.channel_count = c.first_channels;
        Bytes expected;
        for (uint32_t i = 0; i < symbols.size(); i++) {
            if (i == c.first_count) {
                u.channel_count = c.second_channels;
                if (u.channel >= u.channel_count)
                    u.channel = 0;
            }
            expected.push_back(rar_decode_multimedia(symbols[i]));
            u.channel = (u.channel + 1) % u.channel_count;
        }

        BitWriter w;
        Code code = canonical_code(std::vector<uint8_t>(257, 9));
        put_tables(w, std::vector<uint8_t>(257 * c.first_channels, 9), true, c.first_channels);
        for (uint32_t i = 0; i < c.first_count; i++)
            put_symbol(w, code, symbols[i]);
        put_symbol(w, code, 256);
        put_tables(w, std::vector<uint8_t>(257 * c.second_channels, 9), true, c.second_channels);
        for (uint32_t i = c.first_count; i < symbols.size(); i++)
            put_symbol(w, code, symbols[i]);
        Extracted got = extract(write_scratch("runs.rar", archive_bytes({packed_entry("runs", w.finish(), expected)})),
                                "runs");
        ASSERT_EQ(got.result, 1);
        EXPECT_EQ(got.data, expected);
    }
}

TEST(RarMultimedia, PredictorRules)
{
    UnpackState& u = rar_unpack_state;
    auto reset = [&] {
        std::memset(u.predictors, 0, sizeof u.predictors);
        u.cross_delta = 0;
        u.channel = 0;
    };
    // First byte after a reset predicts 0.
    for (uint32_t t : {0u, 1u, 0x7Fu, 0x80u, 0xFFu}) {
        reset();
        EXPECT_EQ(rar_decode_multimedia(t), uint8_t(-int(t))) << t;
    }

    // Zero errors keep every sum at 0: index 0 wins and no weight moves.
    reset();
    for (int i = 0; i < 64; i++)
        rar_decode_multimedia(0);
    for (int32_t w : u.predictors[0].weights)
        EXPECT_EQ(w, 0);

    // Weights stop at -17 and 16: make one sum the smallest on each 32nd byte.
    struct Limit {
        uint32_t index;
        int32_t start;
        int32_t after_one;
        int32_t after_two;
    };
    const Limit limits[] = {{1, -16, -17, -17}, {2, 15, 16, 16}, {9, -15, -16, -17}, {10, 16, 16, 16}};
    for (const Limit& l : limits) {
        reset();
        ChannelPredictor& p = u.predictors[0];
        int32_t& w = p.weights[(l.index - 1) / 2];
        w = l.start;
        for (int32_t expected : {l.after_one, l.after_two}) {
            p.byte_count = 31;
            for (uint32_t& s : p.error_sums)
                s = 1000;
            p.error_sums[l.index] = 0;
            p.prev_byte = 0;
            p.prev_delta = 0;
            std::memset(p.deltas, 0, sizeof p.deltas);
            u.cross_delta = 0;
            rar_decode_multimedia(0);
            EXPECT_EQ(w, expected) << l.index;
            for (uint32_t s : p.error_sums)
                EXPECT_EQ(s, 0u);
        }
    }

    // Two channels: each adapts on its own 32nd byte; cross_delta is the other channel's.
    reset();
    u.channel_count = 2;
    for (int i = 0; i < 63; i++) {
        uint8_t b = rar_decode_multimedia(uint32_t(i * 37) & 0xFF);
        EXPECT_EQ(u.cross_delta, u.predictors[u.channel].prev_delta);
        EXPECT_EQ(u.predictors[u.channel].prev_byte, b);
        u.channel ^= 1;
    }
    EXPECT_EQ(u.predictors[0].byte_count, 32u);
    EXPECT_EQ(u.predictors[1].byte_count, 31u);
    for (uint32_t s : u.predictors[0].error_sums)
        EXPECT_EQ(s, 0u);
    EXPECT_GT(u.predictors[1].error_sums[0], 0u);
}

// The weight search on the 32nd byte: the smallest sum compared unsigned, the lowest
// index among equal ones; index i > 0 moves weight (i - 1) / 2, down when i is odd.
TEST(RarMultimedia, WeightSearchTakesLowestSmallestSum)
{
    struct Case {
        uint32_t sums[11];
        int32_t weights[5];  // after the byte, from all 0
    };
    const Case cases[] = {
        {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0}},
        {{9, 9, 9, 4, 9, 4, 9, 9, 9, 9, 9}, {0, -1, 0, 0, 0}},
        {{9, 9, 9, 9, 9, 9, 9, 9, 3, 9, 3}, {0, 0, 0, 1, 0}},
        {{9, 9, 9, 9, 9, 9, 2, 9, 9, 9, 9}, {0, 0, 1, 0, 0}},
        {{2, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1}, {0, 0, 0, 0, 1}},
        {{2, 9, 9, 9, 9, 9, 9, 9, 9, 1, 1}, {0, 0, 0, 0, -1}},
        {{0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u,
          0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u},
         {-1, 0, 0, 0, 0}},
        {{7, 7, 6, 7, 7, 7, 7, 7, 7, 7, 6}, {1, 0, 0, 0, 0}},
    };
    UnpackState& u = rar_unpack_state;
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::memset(u.predictors, 0, sizeof u.predictors);
        u.cross_delta = 0;
        u.channel = 0;
        ChannelPredictor& p = u.predictors[0];
        p.byte_count = 31;
        std::memcpy(p.error_sums, c.sums, sizeof p.error_sums);
        rar_decode_multimedia(0);  // zero error and deltas: the sums stay as set
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(p.weights[i], c.weights[i]) << i;
    }
}

// A solid archive whose second entry starts afresh: the window of the call still holds
// the first entry's "AA" where the reset put the write position, and "257, length 2"
// copies from distance 0. The reset window reads as zeros, whatever is in memory.
TEST(RarUnpack, ResetWindowReadsAsZeros)
{
    const Bytes first = text_bytes("AA");
    const Bytes zeros(2, 0);
    std::vector<Op> ops = {{Op::Rep, 0, 0, 0, 0, 0, 2, 0}};
    ASSERT_EQ(expected_output(ops), zeros);
    const std::string path = write_scratch(
        "reset.rar", archive_bytes({packed_entry("a", lz_stream(literals(first)), first),
                                    packed_entry("b", lz_stream(ops), zeros)},
                                   0x0008));
    Extracted x = extract(path, "b");
    EXPECT_EQ(x.result, 1);
    EXPECT_EQ(x.data, zeros);
}

// Three entries of one solid stream: the first ends with a table switch that the
// next ones use, and their matches reach back into earlier entries.
TEST(RarUnpack, SolidEntriesContinueTheStream)
{
    std::vector<uint8_t> first = all_symbols();
    LzCodes a = lz_codes(first);
    std::vector<uint8_t> second = lz_lengths({'!', '?', 272, 269}, {0, 1, 2, 3, 4, 5, 6, 7}, {0});
    LzCodes b = lz_codes(second);

    BitWriter one;
    put_tables(one, first);
    for (char c : std::string("hello world, "))
        put_symbol(one, a.main, uint8_t(c));
    put_symbol(one, a.main, 269);
    put_tables(one, second);

    BitWriter two;  // "!" then 5 bytes from 14 back: slot 6 is 9..12, +extra; slot 7 is 13..16
    put_symbol(two, b.main, '!');
    put_symbol(two, b.main, 272);
    put_symbol(two, b.dist, 7);
    two.put(1, 2);
    put_symbol(two, b.main, '?');

    BitWriter three;  // "?" then 5 bytes from 15 back: "world"
    put_symbol(three, b.main, '?');
    put_symbol(three, b.main, 272);
    put_symbol(three, b.dist, 7);
    three.put(2, 2);

    const Bytes one_data = text_bytes("hello world, ");
    const Bytes two_data = text_bytes("!hello?");
    const Bytes three_data = text_bytes("?world");
    std::vector<FixtureEntry> entries = {packed_entry("one", one.finish(), one_data),
                                         packed_entry("two", two.finish(), two_data, 0x0010),
                                         packed_entry("three", three.finish(), three_data, 0x0010)};
    const std::string solid = write_scratch("solid.rar", archive_bytes(entries, 0x0008));
    EXPECT_EQ(extract(solid, "one").data, one_data);
    EXPECT_EQ(extract(solid, "two").data, two_data);
    EXPECT_EQ(extract(solid, "three").data, three_data);
    // The same entry extracted twice in a row gives the same bytes: nothing leaks between calls.
    EXPECT_EQ(extract(solid, "three").data, three_data);

    // Outside a solid archive nothing is decoded in front: the continuation has no state
    // to continue from and fails its check rather than reading the last call's leftovers.
    const std::string plain = write_scratch("plain.rar", archive_bytes(entries));
    EXPECT_EQ(extract(plain, "two").result, 0);

    // A failure in front of the requested entry fails the call.
    std::vector<FixtureEntry> broken = entries;
    broken[0].unp_ver = 29;
    LogFolder log;
    EXPECT_EQ(extract(write_scratch("broken-solid.rar", archive_bytes(broken, 0x0008)), "three").result, 0);
    EXPECT_NE(log.text().find("unknown compression method"), std::string::npos);
}

#include "tools/rarwrite/pack20.h"

namespace {

// Bytes that one channel's predictor always misses by 128: every error is -1024, so
// a channel's error sums pass 32767 within its 32 bytes, the range where 16-bit
// lanes must wrap as unsigned. Both ways of decoding give the bytes back.
TEST(Multimedia, LoudestErrorsDecodeTheSameInLanesAndOneByOne)
{
    struct Case {
        uint8_t start;
        const char* password;
    } cases[] = {{0, nullptr}, {0, "fuzz"}, {7, nullptr}};
    for (const Case& c : cases) {
        Bytes data = pack20::audio_loudest(4000, c.start);
        RarWriteOptions options;
        options.multimedia = true;
        options.choice = RarWriteChoice::multimedia;
        options.password = c.password;
        Bytes archive;
        std::vector<RarWriteReport> report;
        ASSERT_EQ(rarwrite_to_memory({{RarWriteEntry{"loud", data}}}, options, archive, &report), RarWriteStatus::ok);
        ASSERT_EQ(report[0].coding, RarWriteCoding::multimedia);
        std::string path = write_scratch("loud.rar", archive);
        for (bool lanes : {true, false}) {
            SCOPED_TRACE(testing::Message() << "start " << int(c.start) << (c.password ? " encrypted" : "")
                                            << (lanes ? " in lanes" : " one by one"));
            rar_multimedia_lanes = lanes;
            Extracted got = extract(path, "loud", c.password);
            rar_multimedia_lanes = true;
            EXPECT_EQ(got.result, 1);
            EXPECT_EQ(got.data, data);
        }
    }
}

}  // namespace
