// The encoder's own building blocks where a fault would not show in a round trip:
// code lengths past 15 bits and table reads that could be smaller.
#include <gtest/gtest.h>

#include "tools/rarwrite/pack20.h"

namespace {

using namespace pack20;

// Fibonacci frequencies make the deepest Huffman trees: 40 of them want 39 bits.
TEST(Pack20Huffman, LengthsStayWithinFifteenBitsAndFormAPrefixCode) {
    std::vector<uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<uint32_t> sparse(kMainSymbols, 0);
    sparse[3] = 1000000;
    sparse[200] = 1;
    for (const std::vector<uint32_t>& freq : {fib, sparse}) {
        std::vector<uint8_t> len(freq.size());
        huffman_lengths(freq, kMaxCodeLength, len);
        double kraft = 0;
        for (size_t i = 0; i < freq.size(); i++) {
            EXPECT_EQ(len[i] != 0, freq[i] != 0) << i;
            EXPECT_LE(len[i], kMaxCodeLength) << i;
            if (len[i]) kraft += 1.0 / double(1u << len[i]);
        }
        EXPECT_LE(kraft, 1.0);
        EXPECT_GE(kraft, 1.0) << "complete code: no wasted code space";
    }
}

// The header's second bit asks the decoder to add the new lengths to the previous set.
bool header_says_delta(const BitWriter& w) { return (w.bytes[0] & 0x40) != 0; }

TEST(Pack20Tables, RepeatedTablesTravelAsDeltasOnlyWhenTheDecoderKnowsThePrevious) {
    Block lz;
    // Every literal, with code lengths all over the place: a table costly to send whole.
    uint32_t seed = 12345;
    for (uint16_t sym = 0; sym < 256; sym++) {
        seed = seed * 1103515245u + 12345u;
        lz.tokens.insert(lz.tokens.end(), size_t(1) << (seed >> 16) % 12, Token{sym, 0, 0, 0, 0});
    }
    TableSet lz_tables;
    tables_for_block(lz, true, 0, lz_tables);
    Block mono;
    mono.audio = true;
    mono.deltas.assign(3000, 0);
    for (size_t i = 0; i < mono.deltas.size(); i++) mono.deltas[i] = uint8_t(i % 5);
    TableSet mono_tables;
    tables_for_block(mono, true, 0, mono_tables);

    TableMemory memory;
    BitWriter first, again, audio, after_audio;
    emit_tables(first, memory, lz_tables);
    emit_tables(again, memory, lz_tables);
    EXPECT_FALSE(header_says_delta(first)) << "nothing to build on after a reset";
    EXPECT_TRUE(header_says_delta(again));
    EXPECT_LT(bits_size(again), bits_size(first) / 2);

    // One channel sets 257 lengths; the 374 of an LZ set then reach past what the decoder
    // is known to hold, so the next LZ set is sent whole.
    emit_tables(audio, memory, mono_tables);
    EXPECT_EQ(audio.bytes[0] & 0x80, 0x80) << "multimedia bit";
    emit_tables(after_audio, memory, lz_tables);
    EXPECT_FALSE(header_says_delta(after_audio));
    EXPECT_EQ(bits_size(after_audio), bits_size(first));
}

}  // namespace
