// The main decoding loop of the 2.0 method, match copies and window flushes.
//
// Main alphabet (298 symbols), each followed by the bits named:
//   0..255    literal byte
//   256       repeat the last match (same length and distance)
//   257..260  one of the four recent distances (257 the newest); a repeat-length
//             symbol and its extra bits give the length
//   261..268  length 2 at a short distance (short_base/short_bits)
//   269       a new table read
//   270..297  length slot (length_base/length_bits, + 3), then a distance symbol
//             and its extra bits (dist_base/dist_bits, + 1)
// Longer distances lengthen a match: +1 from 0x2000, +1 more from 0x40000 (repeats
// also +1 from 0x101), so the longest match is 224 + 31 + 3 + 2 = 260 bytes.
#include <cstring>

#include "rar/rar_crc.h"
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
// Output also leaves the window in runs of about this size, while it is still in the
// cache for the copy and its CRC (flushing earlier changes nothing else).
constexpr uint32_t RAR_FLUSH_CHUNK = 1u << 17;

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
    // The window reads as zeros until written; rather than clearing all of it,
    // matches reaching further back than what was written get zeros (copy_match).
    u.window_valid = 0;
}

void rar_flush_window(const uint8_t* window)
{
    UnpackState& u = rar_unpack_state;
    RarReader& r = rar_reader;
    u.write_pos &= RAR_WINDOW_MASK;
    uint32_t first = u.write_pos >= u.flushed_pos ? u.write_pos - u.flushed_pos : RAR_WINDOW_SIZE - u.flushed_pos;
    uint32_t second = u.write_pos >= u.flushed_pos ? 0 : u.write_pos;
    if (r.output_open) {
        if (uint64_t(*r.output_count) + first + second > r.file_header.unp_size) {
            RAR_LOG("Fatal! Buffer overrun during decompression!");
            r.bytes_left = -1;
        } else if (!rar_deliver(window + u.flushed_pos, first) || !rar_deliver(window, second)) {
            r.bytes_left = -1;  // the sink refused: stop decoding
        }
    } else if (r.keep_data) {
        rar_keep_bytes(window + u.flushed_pos, first);
        rar_keep_bytes(window, second);
    }
    u.flushed_pos = u.write_pos;
}

void rar_check_trailing_tables()
{
    UnpackState& u = rar_unpack_state;
    BitState& b = u.bits;
    // At least five bytes of the entry's stream must remain, counting the partly read one.
    int64_t bits_left = int64_t(b.count) + 8 * (int64_t(u.in_end - b.pos) + rar_reader.packed_left) - 8 * int64_t(b.phantom);
    if (bits_left <= 32)
        return;
    rar_refill_bits(b);
    if (u.multimedia) {
        if (rar_decode_symbol(b, u.channel_tables[u.channel]) == 256)
            rar_read_code_lengths();
    } else if (rar_decode_symbol(b, u.main_table) == 269) {
        rar_read_code_lengths();
    }
}

namespace {

typedef uint8_t Bytes16 __attribute__((vector_size(16)));

Bytes16 load_bytes16(const uint8_t* p)
{
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store_bytes16(uint8_t* p, Bytes16 v)
{
    std::memcpy(p, &v, sizeof v);
}

// mask[n] keeps bytes n..15 (0xFF there) and takes bytes 0..n-1 from the match; n is 1..16.
struct KeepMasks {
    uint8_t mask[17][16];
    constexpr KeepMasks() : mask()
    {
        for (int n = 0; n < 17; n++)
            for (int k = 0; k < 16; k++)
                mask[n][k] = k >= n ? 0xFF : 0;
    }
};
constexpr KeepMasks keep_masks;

template <typename T>
void copy_unit(uint8_t* out, const uint8_t* in)
{
    T v;
    std::memcpy(&v, in, sizeof v);
    std::memcpy(out, &v, sizeof v);
}

// Copies a match and returns the new write position (up to RAR_WINDOW_SIZE; the loop
// masks it). Byte by byte in effect: a distance shorter than the length repeats bytes.
// A match reaching back past everything written since the reset: those bytes read as
// zeros, as in a window cleared at the reset. Rare; only forged streams do it. Distance
// 0 reads the byte at the write position itself, the one written a whole window ago.
uint32_t copy_from_before_start(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance, uint32_t valid)
{
    uint32_t src = (wp - distance) & RAR_WINDOW_MASK;
    uint32_t reach = distance ? distance : RAR_WINDOW_SIZE;
    for (; length > 0; length--, valid++) {
        window[wp] = reach <= valid ? window[src] : 0;
        wp = (wp + 1) & RAR_WINDOW_MASK;
        src = (src + 1) & RAR_WINDOW_MASK;
    }
    return wp;
}

inline uint32_t copy_match(uint8_t* window, uint32_t wp, uint32_t length, uint32_t distance, uint64_t valid)
{
    UnpackState& u = rar_unpack_state;
    u.prev_dist = distance;
    u.prev_length = length;
    u.recent_dist[u.recent_index & 3] = distance;
    u.recent_index++;

    // distance - 1 wraps for distance 0, which reaches back a whole window.
    if (distance - 1 >= valid) [[unlikely]]
        return copy_from_before_start(window, wp, length, distance, uint32_t(valid));
    uint32_t src = (wp - distance) & RAR_WINDOW_MASK;
    if (distance >= 16 && wp + length + 16 <= RAR_WINDOW_SIZE && src + length + 16 <= RAR_WINDOW_SIZE) [[likely]] {
        // 16 bytes a step, each reading only bytes already final; the last step keeps
        // the window bytes past the match as they were, without a branch on the length.
        uint8_t* out = window + wp;
        const uint8_t* in = window + src;
        uint32_t i = 0;
        for (; i + 16 < length; i += 16)
            store_bytes16(out + i, load_bytes16(in + i));
        Bytes16 keep = load_bytes16(keep_masks.mask[length - i]);
        store_bytes16(out + i, (load_bytes16(in + i) & ~keep) | (load_bytes16(out + i) & keep));
        return wp + length;
    }
    if (distance >= 8 && wp + length <= RAR_WINDOW_SIZE && src + length <= RAR_WINDOW_SIZE) {
        // From 8 bytes back every unit reads only bytes already final. Nothing past the
        // match is written: a later match of distance near 1 MiB may still read it. The
        // last unit overlaps the ones before and writes the same values again.
        uint8_t* out = window + wp;
        const uint8_t* in = window + src;
        if (length >= 8) {
            for (uint32_t n = 0; n + 8 <= length; n += 8)
                copy_unit<uint64_t>(out + n, in + n);
            copy_unit<uint64_t>(out + length - 8, in + length - 8);
        } else if (length >= 4) {
            copy_unit<uint32_t>(out, in);
            copy_unit<uint32_t>(out + length - 4, in + length - 4);
        } else if (length >= 2) {
            copy_unit<uint16_t>(out, in);
            copy_unit<uint16_t>(out + length - 2, in + length - 2);
        } else if (length == 1) {
            *out = *in;
        }
        return wp + length;
    }
    for (; length > 0; length--) {
        window[wp] = window[src];
        wp = (wp + 1) & RAR_WINDOW_MASK;
        src = (src + 1) & RAR_WINDOW_MASK;
    }
    return wp;
}

}  // namespace

bool rar_unpack(uint8_t* window)
{
    UnpackState& u = rar_unpack_state;
    RarReader& r = rar_reader;
    // A continuation needs an entry of this call in front of it; without one there is
    // no state to continue and the entry brings its own tables.
    bool continuation = (r.file_header.head_flags & RAR_FILE_SOLID) && r.unpacked_before;
    rar_unpack_reset(continuation);
    r.unpacked_before = true;
    rar_fill_input(u.bits, true);
    if (!continuation)
        rar_read_code_lengths();

    // The hot state lives in locals: window stores may alias any global, so the
    // compiler could not keep the globals in registers. It goes back to
    // rar_unpack_state around every call that uses it there.
    BitState b = u.bits;
    uint32_t wp = u.write_pos;
    // 64 bits: an entry's size goes up to 4 GiB - 1.
    int64_t left = r.bytes_left - 1;
    // Bytes written since the reset: those before this entry plus first_left - left.
    const uint32_t valid_before = u.window_valid;
    const int64_t first_left = left;
    auto out_of_line = [&](auto&& call) {
        u.bits = b;
        u.write_pos = wp;
        r.bytes_left = left;
        call();
        b = u.bits;
        wp = u.write_pos;
        left = r.bytes_left;
    };

    // Bytes that may still be written before unflushed output is within
    // RAR_FLUSH_MARGIN of being overwritten, or before RAR_FLUSH_CHUNK bytes wait
    // unflushed; the step that takes it below 0 is the last before a flush.
    auto flush_room = [&] {
        uint32_t gap = (u.flushed_pos - wp) & RAR_WINDOW_MASK;
        return int32_t(gap && gap < RAR_FLUSH_CHUNK ? gap : RAR_FLUSH_CHUNK) - int32_t(RAR_FLUSH_MARGIN);
    };
    int32_t room = flush_room();
    bool ran_out = false;

    while (left >= 0) {
        wp &= RAR_WINDOW_MASK;
        if (u.in_end - b.pos < 8) [[unlikely]] {
            b = rar_refill_bits_slow(b);
            if (b.phantom > RAR_MAX_PHANTOM_BYTES) {
                ran_out = true;
                break;
            }
        } else {
            rar_refill_bits(b);
        }
        if (room < 0) [[unlikely]] {
            out_of_line([&] { rar_flush_window(window); });
            room = flush_room();
        }

        if (u.multimedia) {
            // As many bytes as single steps would make before the next check here.
            uint32_t count = RAR_WINDOW_SIZE - wp;
            count = uint32_t(left) < count ? uint32_t(left) + 1 : count;
            count = uint32_t(room) < count ? uint32_t(room) + 1 : count;
            MultimediaRun run = rar_decode_multimedia_run(b, window + wp, count);
            b = run.bits;
            wp += run.count;
            left -= int32_t(run.count);
            room -= int32_t(run.count);
            if (run.table_switch) {
                out_of_line(rar_read_code_lengths);
                room = flush_room();
            }
            continue;
        }

        // Literals come in runs: while 15 bits remain the next symbol needs no refill.
        uint32_t s = rar_decode_symbol(b, u.main_table);
        while (s < 256) {
            window[wp++] = uint8_t(s);
            left--;
            room--;
            if (b.count < 15 || left < 0 || room < 0 || wp == RAR_WINDOW_SIZE)
                break;
            s = rar_decode_symbol(b, u.main_table);
        }
        if (s < 256)
            continue;
        // A match needs up to 5 + 15 + 16 more bits.
        if (b.count < 36)
            rar_refill_bits(b);
        uint32_t length, distance;
        if (s >= 270) {
            uint32_t n = s - 270;
            length = length_base[n] + 3 + rar_read_bits(b, length_bits[n]);
            uint32_t d = rar_decode_symbol(b, u.dist_table);
            distance = dist_base[d] + 1 + rar_read_bits(b, dist_bits[d]);
            length += (distance >= 0x2000) + (distance >= 0x40000);
        } else if (s == 256) {
            length = u.prev_length;
            distance = u.prev_dist;
        } else if (s < 261) {
            distance = u.recent_dist[(u.recent_index - (s - 256)) & 3];
            uint32_t l = rar_decode_symbol(b, u.rep_table);
            length = length_base[l] + 2 + rar_read_bits(b, length_bits[l]);
            length += (distance >= 0x101) + (distance >= 0x2000) + (distance >= 0x40000);
        } else if (s < 269) {
            uint32_t n = s - 261;
            length = 2;
            distance = short_base[n] + 1 + rar_read_bits(b, short_bits[n]);
        } else {
            out_of_line(rar_read_code_lengths);
            continue;
        }
        wp = copy_match(window, wp, length, distance, valid_before + uint64_t(first_left - left));
        left -= int32_t(length);
        room -= int32_t(length);
    }

    u.bits = b;
    u.write_pos = wp;
    r.bytes_left = left;
    uint64_t written = uint64_t(valid_before) + uint64_t(first_left - left);
    u.window_valid = written < RAR_WINDOW_SIZE ? uint32_t(written) : RAR_WINDOW_SIZE;
    rar_check_trailing_tables();
    rar_flush_window(window);
    return !ran_out;
}
