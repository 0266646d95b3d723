// The 2.0 unpacker: LZ77 over a 1 MiB window with Huffman codes sent in the
// stream, and multimedia blocks with a per-channel delta predictor.
#pragma once
#include <cstdint>

#include "rar/rar_reader.h"

constexpr uint32_t RAR_IN_SIZE = 8192;
constexpr uint32_t RAR_MAIN_SYMBOLS = 298;  // literals 0..255, 256..297 control and matches
constexpr uint32_t RAR_DIST_SYMBOLS = 48;
constexpr uint32_t RAR_REP_SYMBOLS = 28;
constexpr uint32_t RAR_LENGTH_CODE_SYMBOLS = 19;
constexpr uint32_t RAR_CHANNEL_SYMBOLS = 257;  // deltas 0..255, 256 = new tables
constexpr uint32_t RAR_TABLE_SET = 4 * RAR_CHANNEL_SYMBOLS;  // 1028 lengths, the largest set
constexpr uint32_t RAR_LZ_TABLE_SET = RAR_MAIN_SYMBOLS + RAR_DIST_SYMBOLS + RAR_REP_SYMBOLS;  // 374

// Codes of up to RAR_FAST_BITS bits decode with one lookup; longer ones walk the limits.
constexpr unsigned RAR_FAST_BITS = 10;

// Canonical Huffman decoding. limits[L] is the left-justified 16-bit code just above
// the last code of length L (capped at 0xFFFF), positions[L] the index in symbols of
// the first symbol of length L. fast[] holds (symbol << 4) | length for every
// RAR_FAST_BITS-bit prefix whose code is that short, 0 otherwise.
struct DecodeTable {
    uint32_t symbol_count;
    uint32_t limits[16];
    uint32_t positions[16];
    uint16_t symbols[RAR_MAIN_SYMBOLS];  // entries past the used codes stay 0
    uint16_t fast[1u << RAR_FAST_BITS];
};

struct ChannelPredictor {
    int32_t weights[5];  // each within -17..16
    int32_t deltas[4];   // d1 newest
    int32_t prev_delta;
    uint32_t error_sums[11];
    uint32_t byte_count;
    uint8_t prev_byte;
};

struct UnpackState {
    // Input: the entry's packed bytes, MSB first. bit_buf holds bit_count bits at its top.
    uint8_t in_buf[RAR_IN_SIZE];
    uint32_t in_pos;
    uint32_t in_end;
    uint64_t bit_buf;
    uint32_t bit_count;
    uint32_t phantom_bytes;  // zero bytes fed after the entry's data ran out

    uint32_t write_pos;
    uint32_t flushed_pos;
    uint32_t recent_dist[4];
    uint32_t recent_index;
    uint32_t prev_dist;
    uint32_t prev_length;
    uint8_t prev_lengths[RAR_TABLE_SET];

    bool multimedia;
    uint32_t channel_count;
    uint32_t channel;
    int32_t cross_delta;
    ChannelPredictor predictors[4];

    DecodeTable main_table;
    DecodeTable dist_table;
    DecodeTable rep_table;
    DecodeTable length_code_table;
    DecodeTable channel_tables[4];
};
extern UnpackState rar_unpack_state;

void rar_unpack(uint8_t* window);
void rar_unpack_reset(bool continuation);
void rar_fill_input(bool first);
void rar_refill_bits_slow();
void rar_build_decode_table(const uint8_t* lengths, DecodeTable& table, uint32_t count);
uint32_t rar_decode_symbol_slow(const DecodeTable& table);
void rar_read_code_lengths();
void rar_check_trailing_tables();
void rar_copy_match(uint8_t* window, uint32_t length, uint32_t distance);
void rar_flush_window(const uint8_t* window);
uint8_t rar_decode_multimedia(uint32_t t);

// Tops the bit buffer up to at least 56 bits: enough for the longest step, a match
// with 15 + 5 + 15 + 16 bits. Past the entry's data it feeds zero bytes.
inline void rar_refill_bits()
{
    UnpackState& u = rar_unpack_state;
    if (u.in_end - u.in_pos >= 8) [[likely]] {
        const uint8_t* p = u.in_buf + u.in_pos;
        uint64_t word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
                        uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
        // Bits below bit_count that this ORs in again are the same stream bits.
        u.bit_buf |= word >> u.bit_count;
        u.in_pos += (63 - u.bit_count) >> 3;
        u.bit_count |= 56;
    } else {
        rar_refill_bits_slow();
    }
}

inline uint32_t rar_peek16()
{
    return uint32_t(rar_unpack_state.bit_buf >> 48);
}

inline void rar_skip_bits(uint32_t n)
{
    rar_unpack_state.bit_buf <<= n;
    rar_unpack_state.bit_count -= n;
}

// n is 0..16.
inline uint32_t rar_read_bits(uint32_t n)
{
    uint32_t v = rar_peek16() >> (16 - n);
    rar_skip_bits(n);
    return v;
}

inline uint32_t rar_decode_symbol(const DecodeTable& table)
{
    uint32_t entry = table.fast[rar_unpack_state.bit_buf >> (64 - RAR_FAST_BITS)];
    if (entry & 15) [[likely]] {
        rar_skip_bits(entry & 15);
        return entry >> 4;
    }
    return rar_decode_symbol_slow(table);
}
