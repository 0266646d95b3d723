// Bit input of the unpacker: the entry's packed bytes pass through an 8 KiB
// buffer (read in multiples of 16 bytes, which decryption needs) into a 64-bit
// bit buffer that is consumed from its most significant end.
#include <cstring>

#include "rar/rar_unpack.h"

// Decoding stops this far past the end of the packed data: a sound stream never
// gets there, and it bounds the work a truncated or forged one can cause.
constexpr uint32_t RAR_MAX_PHANTOM_BYTES = 64;

void rar_fill_input(bool first)
{
    UnpackState& u = rar_unpack_state;
    if (first) {
        int32_t n = rar_read_packed(u.in_buf, RAR_IN_SIZE);
        u.in_end = n > 0 ? uint32_t(n) : 0;
        u.in_pos = 0;
        u.bit_buf = 0;
        u.bit_count = 0;
        u.phantom_bytes = 0;
        return;
    }
    // Keep the unread tail (fewer than 16 bytes when called from the refill) and
    // read behind it; 8176 = 511 * 16 keeps the cipher on block boundaries.
    uint32_t tail = u.in_end - u.in_pos;
    std::memmove(u.in_buf, u.in_buf + u.in_pos, tail);
    int32_t n = rar_read_packed(u.in_buf + tail, RAR_IN_SIZE - 16);
    u.in_pos = 0;
    u.in_end = tail + (n > 0 ? uint32_t(n) : 0);
}

void rar_refill_bits_slow()
{
    UnpackState& u = rar_unpack_state;
    if (u.in_end - u.in_pos < 16 && rar_reader.packed_left > 0 && rar_reader.archive)
        rar_fill_input(false);
    // Drop bits a fast refill may have left below bit_count before adding bytes one by one.
    u.bit_buf &= u.bit_count ? ~uint64_t(0) << (64 - u.bit_count) : 0;
    while (u.bit_count <= 56) {
        uint8_t byte = 0;
        if (u.in_pos < u.in_end)
            byte = u.in_buf[u.in_pos++];
        else if (++u.phantom_bytes > RAR_MAX_PHANTOM_BYTES)
            rar_reader.bytes_left = -1;
        u.bit_buf |= uint64_t(byte) << (56 - u.bit_count);
        u.bit_count += 8;
    }
}
