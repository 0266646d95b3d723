// Canonical Huffman tables as the stream sends them. A table read, MSB first:
//
//   1 bit    multimedia block follows
//   1 bit    keep the previous lengths and add the new ones to them (mod 16)
//   2 bits   multimedia only: channels - 1
//   19 x 4   lengths of the code-length code
//   then one length per symbol of the set (374 for LZ: 298 main + 48 distance +
//   28 repeat-length; 257 per multimedia channel), coded as
//     0..15  a length (or a delta to the previous one)
//     16     repeat the previous length 3..6 times (2 more bits)
//     17     3..10 zero lengths (3 more bits)
//     18     11..138 zero lengths (7 more bits)
#include <cstring>

#include "rar/rar_unpack.h"

namespace {

// Position of code value v (left-justified) whose length is l.
uint32_t code_position(const DecodeTable& t, uint32_t v, uint32_t l)
{
    uint32_t p = t.positions[l] + ((v - t.limits[l - 1]) >> (16 - l));
    return p < t.symbol_count ? p : 0;  // out-of-range codes fall back to the first symbol
}

}  // namespace

void rar_build_decode_table(const uint8_t* lengths, DecodeTable& t, uint32_t count)
{
    uint32_t length_count[16] = {};
    for (uint32_t i = 0; i < count; i++)
        length_count[lengths[i] & 15]++;
    length_count[0] = 0;

    uint32_t next[16];
    uint32_t n = 0;
    t.limits[0] = 0;
    t.positions[0] = 0;
    for (uint32_t l = 1; l < 16; l++) {
        n = 2 * (n + length_count[l]);
        uint32_t limit = n << (15 - l);
        t.limits[l] = limit > 0xFFFF ? 0xFFFF : limit;
        t.positions[l] = t.positions[l - 1] + length_count[l - 1];
        next[l] = t.positions[l];
    }
    std::memset(t.symbols, 0, sizeof t.symbols);
    for (uint32_t i = 0; i < count; i++)
        if (uint32_t l = lengths[i] & 15)
            t.symbols[next[l]++] = uint16_t(i);
    t.symbol_count = count;

    // Every limit up to length RAR_FAST_BITS is a multiple of 2^(16 - RAR_FAST_BITS)
    // or 0xFFFF, so such codes are told apart by their first RAR_FAST_BITS bits alone.
    constexpr uint32_t shift = 16 - RAR_FAST_BITS;
    uint32_t l = 1;
    for (uint32_t prefix = 0; prefix < (1u << RAR_FAST_BITS); prefix++) {
        uint32_t v = prefix << shift;
        while (l <= RAR_FAST_BITS && v >= t.limits[l])
            l++;
        t.fast[prefix] = l <= RAR_FAST_BITS ? uint16_t(t.symbols[code_position(t, v, l)] << 6 | l) : 0;
    }
}

uint32_t rar_decode_long_code(uint32_t bits16, const DecodeTable& t)
{
    uint32_t v = bits16 & 0xFFFE;
    uint32_t l = 1;
    while (l < 15 && v >= t.limits[l])
        l++;
    return uint32_t(t.symbols[code_position(t, v, l)]) << 6 | l;
}

void rar_read_code_lengths()
{
    UnpackState& u = rar_unpack_state;
    BitState& b = u.bits;
    rar_refill_bits(b);
    uint32_t h = rar_peek16(b);
    u.multimedia = (h & 0x8000) != 0;
    if (!(h & 0x4000))
        std::memset(u.prev_lengths, 0, sizeof u.prev_lengths);
    rar_skip_bits(b, 2);

    uint32_t table_size = RAR_LZ_TABLE_SET;
    if (u.multimedia) {
        u.channel_count = ((h >> 12) & 3) + 1;
        if (u.channel >= u.channel_count)
            u.channel = 0;
        rar_skip_bits(b, 2);
        table_size = RAR_CHANNEL_SYMBOLS * u.channel_count;
    }

    uint8_t code_lengths[RAR_LENGTH_CODE_SYMBOLS];
    for (uint8_t& length : code_lengths) {
        rar_refill_bits(b);
        length = uint8_t(rar_read_bits(b, 4));
    }
    rar_build_decode_table(code_lengths, u.length_code_table, RAR_LENGTH_CODE_SYMBOLS);

    // Entries past table_size stay 0, and so does a leading repeat (symbol 16).
    uint8_t lengths[RAR_TABLE_SET] = {};
    for (uint32_t i = 0; i < table_size;) {
        rar_refill_bits(b);
        uint32_t s = rar_decode_symbol(b, u.length_code_table);
        if (s < 16) {
            lengths[i] = uint8_t((s + u.prev_lengths[i]) & 15);
            i++;
            continue;
        }
        uint32_t run;
        uint8_t value = 0;
        if (s == 16) {
            run = 3 + rar_read_bits(b, 2);
            value = i > 0 ? lengths[i - 1] : 0;
        } else if (s == 17) {
            run = 3 + rar_read_bits(b, 3);
        } else {
            run = 11 + rar_read_bits(b, 7);
        }
        for (; run > 0 && i < table_size; run--)
            lengths[i++] = value;
    }

    if (u.multimedia) {
        for (uint32_t c = 0; c < u.channel_count; c++)
            rar_build_decode_table(lengths + c * RAR_CHANNEL_SYMBOLS, u.channel_tables[c], RAR_CHANNEL_SYMBOLS);
    } else {
        rar_build_decode_table(lengths, u.main_table, RAR_MAIN_SYMBOLS);
        rar_build_decode_table(lengths + RAR_MAIN_SYMBOLS, u.dist_table, RAR_DIST_SYMBOLS);
        rar_build_decode_table(lengths + RAR_MAIN_SYMBOLS + RAR_DIST_SYMBOLS, u.rep_table, RAR_REP_SYMBOLS);
    }
    std::memcpy(u.prev_lengths, lengths, sizeof u.prev_lengths);
}
