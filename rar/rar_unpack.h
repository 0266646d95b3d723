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

// Codes of up to RAR_FAST_BITS bits decode with one lookup in a 1024-entry table
// (2 KiB per table, rebuilt with each table read); longer ones, up to 15 bits, walk
// the limits. Text rarely needs the walk: about one symbol in 140.
constexpr unsigned RAR_FAST_BITS = 10;

// Canonical Huffman decoding. limits[L] is the left-justified 16-bit code just above
// the last code of length L (capped at 0xFFFF), positions[L] the index in symbols of
// the first symbol of length L. fast[] holds (symbol << 6) | length for every
// RAR_FAST_BITS-bit prefix whose code is that short, 0 otherwise: the entry itself
// serves as the shift count, which the machine takes modulo 64.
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

// The bit reader: bits of the entry's packed bytes, MSB first. `buf` holds `count`
// valid bits at its top; `pos` is the next byte of in_buf to load. The main loop
// keeps a copy in registers and hands it back around out-of-line calls.
struct BitState {
    uint64_t buf;
    uint32_t count;
    uint32_t pos;
    uint32_t phantom;  // zero bytes fed after the entry's data ran out
};

struct UnpackState {
    uint8_t in_buf[RAR_IN_SIZE];
    uint32_t in_end;  // valid bytes in in_buf
    BitState bits;

    uint32_t write_pos;
    uint32_t flushed_pos;
    uint32_t window_valid;  // bytes written since the last reset, up to RAR_WINDOW_SIZE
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

// Decoding stops this far past the end of the packed data: a sound stream never
// gets there, and it bounds the work a truncated or forged one can cause.
constexpr uint32_t RAR_MAX_PHANTOM_BYTES = 64;

// False when the entry's data ran out before its unp_size bytes came out of them.
bool rar_unpack(uint8_t* window);
void rar_unpack_reset(bool continuation);
void rar_fill_input(BitState& b, bool first);
// By value, so that callers' bit state never has its address taken and can live
// in registers.
BitState rar_refill_bits_slow(BitState b);
void rar_build_decode_table(const uint8_t* lengths, DecodeTable& table, uint32_t count);
// A code longer than RAR_FAST_BITS, from the next 16 bits: (symbol << 6) | length.
uint32_t rar_decode_long_code(uint32_t bits16, const DecodeTable& table);
void rar_read_code_lengths();
void rar_check_trailing_tables();
void rar_flush_window(const uint8_t* window);
uint8_t rar_decode_multimedia(uint32_t t);
// Decodes up to `count` (at least 1) multimedia bytes into `out`. Stops early after a
// table switch (symbol 256, consumed) and when the bit buffer would need bytes that
// in_buf does not hold, which the caller's refill handles. Everything by value: the
// caller's bit state never has its address taken.
struct MultimediaRun {
    BitState bits;
    uint32_t count;  // bytes decoded
    bool table_switch;
};
MultimediaRun rar_decode_multimedia_run(BitState b, uint8_t* out, uint32_t count);
// False sends every multimedia byte through the plain predictor, one at a time: a
// harness compares the two ways, since sanitizers do not look into vector lanes.
extern bool rar_multimedia_lanes;
// The predictor in two steps, shared with the encoder, which sends predict - byte:
// rar_predict advances the channel's deltas and returns its guess; rar_learn takes
// the symbol t and the byte b that came of it and adapts the weights.
uint8_t rar_predict(ChannelPredictor& p, int32_t cross_delta);
void rar_learn(ChannelPredictor& p, int32_t& cross_delta, uint8_t t, uint8_t b);

// Tops the bit buffer up to at least 56 bits: enough for the longest step, a match
// with 15 + 5 + 15 + 16 bits. Past the entry's data it feeds zero bytes.
// The same when in_buf holds at least 8 bytes from b.pos on.
inline void rar_refill_bits_from_buffer(BitState& b)
{
    const uint8_t* p = rar_unpack_state.in_buf + b.pos;
    uint64_t word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
                    uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
    // Bits below `count` that this ORs in again are the same stream bits.
    b.buf |= word >> b.count;
    b.pos += (63 - b.count) >> 3;
    b.count |= 56;
}

inline void rar_refill_bits(BitState& b)
{
    if (rar_unpack_state.in_end - b.pos >= 8) [[likely]]
        rar_refill_bits_from_buffer(b);
    else
        b = rar_refill_bits_slow(b);
}

inline uint32_t rar_peek16(const BitState& b)
{
    return uint32_t(b.buf >> 48);
}

inline void rar_skip_bits(BitState& b, uint32_t n)
{
    b.buf <<= n;
    b.count -= n;
}

// n is 0..16.
inline uint32_t rar_read_bits(BitState& b, uint32_t n)
{
    uint32_t v = rar_peek16(b) >> (16 - n);
    rar_skip_bits(b, n);
    return v;
}

// The bit state goes by value to the long-code walk, so the callers' copies never
// have their address taken and can stay in registers.
inline uint32_t rar_decode_symbol(BitState& b, const DecodeTable& table)
{
    uint32_t entry = table.fast[b.buf >> (64 - RAR_FAST_BITS)];
    if (!(entry & 63)) [[unlikely]]
        entry = rar_decode_long_code(rar_peek16(b), table);
    rar_skip_bits(b, entry & 63);
    return entry >> 6;
}
