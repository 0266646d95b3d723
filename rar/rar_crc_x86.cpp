// CRC-32 on x86 processors that can multiply without carries (PCLMULQDQ).
#include "rar/rar_crc.h"

#include <immintrin.h>

// Carry-less multiplication folding. The data are read as one long polynomial over
// GF(2), bit-reflected: bit 0 of the first byte is its highest term. Four 128-bit
// accumulators each take every fourth 16-byte block; folding an accumulator 512
// bits ahead multiplies its low 64 bits by x^(512+32) mod P and its high 64 bits by
// x^(512-32) mod P (both reflected and shifted left by one, hence 33 bits), then
// XORs in the next block. At the end the four fold into one (constants for 128
// bits), 128 bits fold to 64 (x^64 mod P) and a Barrett reduction by P and
// mu = x^64 / P leaves the 32-bit remainder. Bytes past the last whole 16-byte
// block go through the tables.
namespace {

constexpr uint64_t fold_512_low = 0x154442bd4, fold_512_high = 0x1c6e41596;
constexpr uint64_t fold_128_low = 0x1751997d0, fold_128_high = 0x0ccaa009e;
constexpr uint64_t fold_64 = 0x163cd6124;
constexpr uint64_t poly = 0x1db710641, mu = 0x1f7011641;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

__attribute__((target("pclmul,sse2"))) uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* data,
                                                                    size_t length)
{
    if (length < 64)
        return crc32_update_tables(crc, data, length);
    const uint8_t* end = data + (length & ~size_t(15));
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    __m128i k = _mm_set_epi64x(int64_t(fold_512_high), int64_t(fold_512_low));
    for (; end - data >= 64; data += 64) {
        x0 = fold(x0, k, load(data));
        x1 = fold(x1, k, load(data + 16));
        x2 = fold(x2, k, load(data + 32));
        x3 = fold(x3, k, load(data + 48));
    }
    k = _mm_set_epi64x(int64_t(fold_128_high), int64_t(fold_128_low));
    x0 = fold(x0, k, x1);
    x0 = fold(x0, k, x2);
    x0 = fold(x0, k, x3);
    for (; data < end; data += 16)
        x0 = fold(x0, k, load(data));

    // 128 bits to 64: the low half folds onto the high half, then the low 32 bits of
    // that, times x^64 mod P, onto the rest.
    const __m128i mask32 = _mm_set_epi32(0, -1, 0, -1);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, k, 0x10));
    __m128i k64 = _mm_set_epi64x(0, int64_t(fold_64));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), k64, 0x00));

    // Barrett: q = (low 32 bits * mu) mod x^32, remainder = x0 + q * P; it lands in bits 32..63.
    __m128i pm = _mm_set_epi64x(int64_t(mu), int64_t(poly));
    __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, mask32), pm, 0x10), mask32);
    x0 = _mm_xor_si128(x0, _mm_clmulepi64_si128(q, pm, 0x00));
    crc = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
    return crc32_update_tables(crc, end, length & 15);
}

bool crc32_clmul_available()
{
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return available;
}
