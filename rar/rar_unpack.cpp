// The main decoding loop of the 2.0 method, match copies and window flushes.
#include <cstring>

#include "rar/rar_log.h"
#include "rar/rar_unpack.h"

UnpackState rar_unpack_state;

namespace {

// Length slots: base and extra bits (bases follow from the bits: b[i+1] = b[i] + 2^bits[i]).
const uint8_t length_bits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
const uint8_t length_base[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
// Distance slots 0..47; the last fourteen carry 16 extra bits.
const uint8_t dist_bits[48] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                               11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
const uint32_t dist_base[48] = {0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
                                64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
                                4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
                                262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
// Short matches (symbols 261..268): length 2, distances up to 256.
const uint8_t short_bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
const uint8_t short_base[8] = {0, 4, 8, 16, 32, 64, 128, 192};

// Unflushed bytes must keep this far ahead of the write position: more than the
// longest match (224 + 31 + 3 + 2 = 260 bytes).
constexpr uint32_t RAR_FLUSH_MARGIN = 270;

}  // namespace

void rar_unpack_reset(bool continuation)
{
    UnpackState& u = rar_unpack_state;
    if (continuation)
        return;
    u.channel = 0;
    u.cross_delta = 0;
    std::memset(u.predictors, 0, sizeof u.predictors);
    std::memset(u.recent_dist, 0, sizeof u.recent_dist);
    std::memset(u.prev_lengths, 0, sizeof u.prev_lengths);
    u.recent_index = 0;
    u.prev_dist = 0;
    u.prev_length = 0;
    u.write_pos = 0;
    u.flushed_pos = 0;
    std::memset(rar_reader.window, 0, RAR_WINDOW_SIZE);
}

void rar_copy_match(uint8_t* window, uint32_t length, uint32_t distance)
{
    UnpackState& u = rar_unpack_state;
    u.prev_dist = distance;
    u.prev_length = length;
    u.recent_dist[u.recent_index & 3] = distance;
    u.recent_index++;
    rar_reader.bytes_left -= int32_t(length);

    uint32_t dst = u.write_pos;
    uint32_t src = (dst - distance) & RAR_WINDOW_MASK;
    if (distance >= 8 && dst + length <= RAR_WINDOW_SIZE && src + length <= RAR_WINDOW_SIZE) {
        // Eight bytes a step reproduce the byte-by-byte copy because each step reads
        // nothing it writes itself; the tail stays exact so no byte past the match changes.
        uint8_t* out = window + dst;
        const uint8_t* in = window + src;
        uint32_t n = length;
        for (; n >= 8; n -= 8, out += 8, in += 8) {
            uint64_t chunk;
            std::memcpy(&chunk, in, 8);
            std::memcpy(out, &chunk, 8);
        }
        while (n--)
            *out++ = *in++;
        u.write_pos = (dst + length) & RAR_WINDOW_MASK;
        return;
    }
    while (length--) {
        window[dst] = window[src];
        dst = (dst + 1) & RAR_WINDOW_MASK;
        src = (src + 1) & RAR_WINDOW_MASK;
    }
    u.write_pos = dst;
}

void rar_flush_window(const uint8_t* window)
{
    UnpackState& u = rar_unpack_state;
    RarReader& r = rar_reader;
    u.write_pos &= RAR_WINDOW_MASK;
    if (r.matched && r.output) {
        uint32_t first = u.write_pos >= u.flushed_pos ? u.write_pos - u.flushed_pos : RAR_WINDOW_SIZE - u.flushed_pos;
        uint32_t second = u.write_pos >= u.flushed_pos ? 0 : u.write_pos;
        uint32_t done = *r.output_count;
        if (uint64_t(done) + first + second > r.file_header.unp_size) {
            RAR_LOG("Fatal! Buffer overrun during decompression!");
            r.bytes_left = -1;
        } else {
            std::memcpy(r.output + done, window + u.flushed_pos, first);
            std::memcpy(r.output + done + first, window, second);
            *r.output_count = done + first + second;
        }
    }
    u.flushed_pos = u.write_pos;
}

void rar_check_trailing_tables()
{
    UnpackState& u = rar_unpack_state;
    // At least five bytes of the entry's stream must remain, counting the partly read one.
    int64_t bits_left = int64_t(u.bit_count) + 8 * (int64_t(u.in_end - u.in_pos) + rar_reader.packed_left) -
                        8 * int64_t(u.phantom_bytes);
    if (bits_left <= 32)
        return;
    rar_refill_bits();
    if (u.multimedia) {
        if (rar_decode_symbol(u.channel_tables[u.channel]) == 256)
            rar_read_code_lengths();
    } else if (rar_decode_symbol(u.main_table) == 269) {
        rar_read_code_lengths();
    }
}

void rar_unpack(uint8_t* window)
{
    UnpackState& u = rar_unpack_state;
    RarReader& r = rar_reader;
    // A continuation needs an entry of this call in front of it; without one there is
    // no state to continue and the entry brings its own tables.
    bool continuation = (r.file_header.head_flags & RAR_FILE_SOLID) && r.unpacked_before;
    rar_unpack_reset(continuation);
    r.unpacked_before = true;
    rar_fill_input(true);
    if (!continuation)
        rar_read_code_lengths();

    r.bytes_left--;
    while (r.bytes_left >= 0) {
        u.write_pos &= RAR_WINDOW_MASK;
        rar_refill_bits();
        if (((u.flushed_pos - u.write_pos) & RAR_WINDOW_MASK) < RAR_FLUSH_MARGIN && u.flushed_pos != u.write_pos)
            rar_flush_window(window);

        if (u.multimedia) {
            uint32_t s = rar_decode_symbol(u.channel_tables[u.channel]);
            if (s == 256) {
                rar_read_code_lengths();
                continue;
            }
            window[u.write_pos++] = rar_decode_multimedia(s);
            if (++u.channel == u.channel_count)
                u.channel = 0;
            r.bytes_left--;
            continue;
        }

        uint32_t s = rar_decode_symbol(u.main_table);
        if (s < 256) {
            window[u.write_pos++] = uint8_t(s);
            r.bytes_left--;
        } else if (s == 256) {
            rar_copy_match(window, u.prev_length, u.prev_dist);
        } else if (s < 261) {
            uint32_t distance = u.recent_dist[(u.recent_index - (s - 256)) & 3];
            uint32_t l = rar_decode_symbol(u.rep_table);
            uint32_t length = length_base[l] + 2 + rar_read_bits(length_bits[l]);
            length += (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
            rar_copy_match(window, length, distance);
        } else if (s < 269) {
            uint32_t n = s - 261;
            uint32_t distance = short_base[n] + 1 + rar_read_bits(short_bits[n]);
            rar_copy_match(window, 2, distance);
        } else if (s == 269) {
            rar_read_code_lengths();
        } else {
            uint32_t n = s - 270;
            uint32_t length = length_base[n] + 3 + rar_read_bits(length_bits[n]);
            uint32_t d = rar_decode_symbol(u.dist_table);
            uint32_t distance = dist_base[d] + 1 + rar_read_bits(dist_bits[d]);
            length += (distance >= 0x2000) + (distance >= 0x40000);
            rar_copy_match(window, length, distance);
        }
    }

    rar_check_trailing_tables();
    rar_flush_window(window);
}
