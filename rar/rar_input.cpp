// Bit input of the unpacker: the entry's packed bytes pass through an 8 KiB
// buffer (read in multiples of 16 bytes, which decryption needs) into a 64-bit
// bit buffer that is consumed from its most significant end.
#include <cstring>

#include "rar/rar_unpack.h"

void rar_fill_input(BitState& b, bool first)
{
    UnpackState& u = rar_unpack_state;
    if (first) {
        int32_t n = rar_read_packed(u.in_buf, RAR_IN_SIZE);
        u.in_end = n > 0 ? uint32_t(n) : 0;
        b = {0, 0, 0, 0};
        return;
    }
    // Keep the unread tail (fewer than 16 bytes when called from the refill) and
    // read behind it; 8176 = 511 * 16 keeps the cipher on block boundaries.
    uint32_t tail = u.in_end - b.pos;
    std::memmove(u.in_buf, u.in_buf + b.pos, tail);
    int32_t n = rar_read_packed(u.in_buf + tail, RAR_IN_SIZE - 16);
    b.pos = 0;
    u.in_end = tail + (n > 0 ? uint32_t(n) : 0);
}

BitState rar_refill_bits_slow(BitState b)
{
    UnpackState& u = rar_unpack_state;
    if (u.in_end - b.pos < 16 && rar_reader.packed_left > 0 && rar_reader.archive)
        rar_fill_input(b, false);
    if (u.in_end - b.pos >= 8) {
        rar_refill_bits_from_buffer(b);
        return b;
    }
    // Drop bits a fast refill may have left below `count` before adding bytes one by one.
    b.buf &= b.count ? ~uint64_t(0) << (64 - b.count) : 0;
    while (b.count <= 56) {
        uint8_t byte = 0;
        if (b.pos < u.in_end)
            byte = u.in_buf[b.pos++];
        else
            b.phantom++;
        b.buf |= uint64_t(byte) << (56 - b.count);
        b.count += 8;
    }
    return b;
}
