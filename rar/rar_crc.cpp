/*
 * Computes reflected CRC-32 by table lookup, eight bytes a step, or by carry-less multiplication
 * where available; the tables must be built first, as both paths can read them.
 */
#include "rar/rar_crc.h"

#include <bit>
#include <cstring>

uint32_t rar_crc_table[8][256];

void crc32_init_table()
{
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        rar_crc_table[0][i] = c;
    }
    // Table t advances a byte through t further zero bytes, so eight bytes fold in one step.
    for (int t = 1; t < 8; t++)
        for (int i = 0; i < 256; i++) {
            uint32_t c = rar_crc_table[t - 1][i];
            rar_crc_table[t][i] = rar_crc_table[0][c & 0xFF] ^ (c >> 8);
        }
}

uint32_t crc32_update_tables(uint32_t crc, const uint8_t* data, size_t length)
{
    const auto& t = rar_crc_table;
    while (length >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
        // The lookups below need the first data byte in the low bits, whatever the byte order.
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= crc;
        // The byte at offset 0 has seven bytes after it, so it takes t[7]; offset 7 takes t[0].
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        data += 8;
        length -= 8;
    }
    while (length--)
        crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The running value goes in and out uncomplemented, so a header's CRC can continue over its name.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length)
{
    return crc32_clmul_available() ? crc32_update_clmul(crc, data, length) : crc32_update_tables(crc, data, length);
}
