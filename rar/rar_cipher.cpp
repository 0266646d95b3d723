#include "rar/rar_cipher.h"

#include <bit>
#include <cstring>

#include "rar/rar_crc.h"

CipherState rar_cipher_state;

namespace {

const uint32_t initial_keys[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

const uint8_t initial_subst[256] = {
    0xd7, 0x13, 0x95, 0x23, 0x49, 0xc5, 0xc0, 0xcd, 0xf9, 0x1c, 0x10, 0x77, 0x30, 0xdd, 0x02, 0x2a,
    0xe8, 0x01, 0xb1, 0xe9, 0x0e, 0x58, 0xdb, 0x19, 0xdf, 0xc3, 0xf4, 0x5a, 0x57, 0xef, 0x99, 0x89,
    0xff, 0xc7, 0x93, 0x46, 0x5c, 0x42, 0xf6, 0x0d, 0xd8, 0x28, 0x3e, 0x1d, 0xd9, 0xe6, 0x56, 0x06,
    0x47, 0x18, 0xab, 0xc4, 0x65, 0x71, 0xda, 0x7b, 0x5d, 0x5b, 0xa3, 0xb2, 0xca, 0x43, 0x2c, 0xeb,
    0x6b, 0xfa, 0x4b, 0xea, 0x31, 0xa7, 0x7d, 0xd3, 0x53, 0x72, 0x9d, 0x90, 0x20, 0xc1, 0x8f, 0x24,
    0x9e, 0x7c, 0xf7, 0xbb, 0x59, 0xd6, 0x8d, 0x2f, 0x79, 0xe4, 0x3d, 0x82, 0xd5, 0xc2, 0xae, 0xfb,
    0x61, 0x6e, 0x36, 0xe5, 0x73, 0x39, 0x98, 0x5e, 0x69, 0xf3, 0xd4, 0x37, 0xd1, 0xf5, 0x3f, 0x0b,
    0xa4, 0xc8, 0x1f, 0x9c, 0x51, 0xb0, 0xe3, 0x15, 0x4c, 0x63, 0x8b, 0xbc, 0x7f, 0x11, 0xf8, 0x33,
    0xcf, 0x78, 0xbd, 0xd2, 0x08, 0xe2, 0x29, 0x48, 0xb7, 0xcb, 0x87, 0xa5, 0xa6, 0x3c, 0x62, 0x07,
    0x7a, 0x26, 0x9b, 0xaa, 0x45, 0xac, 0xfc, 0xee, 0x27, 0x86, 0x3b, 0x80, 0xec, 0x1b, 0xf0, 0x50,
    0x83, 0x03, 0x55, 0xce, 0x91, 0x4f, 0x9a, 0x8e, 0x9f, 0xdc, 0xc9, 0x85, 0x4a, 0x40, 0x14, 0x81,
    0xe0, 0xb9, 0x8a, 0x67, 0xad, 0xb6, 0x2b, 0x22, 0xfe, 0x52, 0xc6, 0x97, 0xe7, 0xb4, 0x3a, 0x0a,
    0x76, 0x1a, 0x66, 0x0c, 0x32, 0x84, 0x16, 0xbf, 0x88, 0x6f, 0xa2, 0xb3, 0x2d, 0x04, 0x94, 0x6c,
    0xa1, 0x38, 0x4e, 0x7e, 0xf2, 0xde, 0x0f, 0xaf, 0x92, 0x17, 0x21, 0xf1, 0xb5, 0xbe, 0x4d, 0xe1,
    0x00, 0x2e, 0xa9, 0xba, 0x44, 0x5f, 0xed, 0x41, 0x35, 0xd0, 0xfd, 0xa8, 0x09, 0x12, 0x64, 0x34,
    0x74, 0xb8, 0xa0, 0x60, 0x6d, 0x25, 0x1e, 0x6a, 0x8c, 0x68, 0x96, 0x05, 0xcc, 0x75, 0x70, 0x54,
};

uint32_t load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void store_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// S(x) replaces each byte of x by subst of it, in its place: here from four tables
// of words with the byte already in its place, built from subst when it changes,
// so that the four parts combine with XOR straight from memory.
struct WordSubst {
    uint32_t table[4][256];
    uint8_t built_from[256];
    bool built = false;
    uint32_t operator()(uint32_t x) const
    {
        return table[0][x & 0xFF] ^ table[1][(x >> 8) & 0xFF] ^ table[2][(x >> 16) & 0xFF] ^ table[3][x >> 24];
    }
};
WordSubst word_subst;

const WordSubst& word_subst_for_state()
{
    const uint8_t* s = rar_cipher_state.subst;
    WordSubst& w = word_subst;
    if (!w.built || std::memcmp(w.built_from, s, 256) != 0) {
        for (uint32_t i = 0; i < 256; i++)
            for (int k = 0; k < 4; k++)
                w.table[k][i] = uint32_t(s[i]) << (8 * k);
        std::memcpy(w.built_from, s, 256);
        w.built = true;
    }
    return w;
}

// Runs the 32 rounds over n blocks at once, r = 0..31 to encrypt, 31..0 to decrypt.
// Each block has its own keys; the blocks are independent, so their rounds overlap
// in the processor. A round maps (A, B, C, D) to (C, D, A', B'), so two rounds
// update the words in place with the roles swapped between them.
template <int n, typename Subst>
void run_rounds(uint8_t* blocks, const uint32_t (*keys)[4], bool decrypt, const Subst& subst)
{
    uint32_t a[n], b[n], c[n], d[n];
    for (int i = 0; i < n; i++) {
        const uint8_t* block = blocks + 16 * i;
        a[i] = load_le32(block) ^ keys[i][0];
        b[i] = load_le32(block + 4) ^ keys[i][1];
        c[i] = load_le32(block + 8) ^ keys[i][2];
        d[i] = load_le32(block + 12) ^ keys[i][3];
    }
    auto round = [&](uint32_t& x, uint32_t& y, uint32_t z, uint32_t w, uint32_t k) {
        x ^= subst((std::rotl(w, 11) + z) ^ k);
        y ^= subst((std::rotl(z, 17) ^ w) + k);
    };
    for (int r = 0; r < 32; r += 4) {
        for (int i = 0; i < n; i++) {
            const uint32_t* k = keys[i];
            round(a[i], b[i], c[i], d[i], k[decrypt ? 3 : 0]);
            round(c[i], d[i], a[i], b[i], k[decrypt ? 2 : 1]);
            round(a[i], b[i], c[i], d[i], k[decrypt ? 1 : 2]);
            round(c[i], d[i], a[i], b[i], k[decrypt ? 0 : 3]);
        }
    }
    for (int i = 0; i < n; i++) {
        uint8_t* block = blocks + 16 * i;
        store_le32(block, c[i] ^ keys[i][0]);
        store_le32(block + 4, d[i] ^ keys[i][1]);
        store_le32(block + 8, a[i] ^ keys[i][2]);
        store_le32(block + 12, b[i] ^ keys[i][3]);
    }
}

void mix_keys(uint32_t* keys, const uint8_t block[16])
{
    const uint32_t* table = rar_crc_table[0];
    for (int i = 0; i < 16; i += 4) {
        keys[0] ^= table[block[i]];
        keys[1] ^= table[block[i + 1]];
        keys[2] ^= table[block[i + 2]];
        keys[3] ^= table[block[i + 3]];
    }
}

}  // namespace

void rar_wipe(void* data, unsigned size)
{
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    while (size--)
        *p++ = 0;
}

void rar_cipher_mix_keys(const uint8_t block[16])
{
    mix_keys(rar_cipher_state.keys, block);
}

void rar_cipher_encrypt(uint8_t block[16])
{
    run_rounds<1>(block, &rar_cipher_state.keys, false, word_subst_for_state());
    rar_cipher_mix_keys(block);
}

void rar_cipher_decrypt(uint8_t block[16])
{
    uint8_t cipher_text[16];
    std::memcpy(cipher_text, block, 16);
    run_rounds<1>(block, &rar_cipher_state.keys, true, word_subst_for_state());
    rar_cipher_mix_keys(cipher_text);
}

void rar_cipher_decrypt_blocks(uint8_t* data, uint32_t size)
{
    // A block's keys follow from the cipher text before it, so they are known ahead
    // and groups of blocks decrypt side by side.
    constexpr int group = 3;
    const WordSubst& subst = word_subst_for_state();
    uint32_t* state_keys = rar_cipher_state.keys;
    uint32_t keys[group][4];
    uint32_t done = 0;
    for (; done + 16 * group <= size; done += 16 * group) {
        uint8_t* blocks = data + done;
        for (int i = 0; i < group; i++) {
            std::memcpy(keys[i], state_keys, sizeof keys[i]);
            mix_keys(state_keys, blocks + 16 * i);
        }
        run_rounds<group>(blocks, keys, true, subst);
    }
    for (; done + 16 <= size; done += 16) {
        std::memcpy(keys[0], state_keys, sizeof keys[0]);
        mix_keys(state_keys, data + done);
        run_rounds<1>(data + done, keys, true, subst);
    }
}

void rar_cipher_init(const char* password)
{
    CipherState& cs = rar_cipher_state;
    std::memcpy(cs.keys, initial_keys, sizeof cs.keys);
    // One spare zero byte behind the longest password: the pair loop reads psw[n].
    uint8_t psw[257] = {};
    size_t n = strnlen(password, 255);
    std::memcpy(psw, password, n);
    std::memcpy(cs.subst, initial_subst, sizeof cs.subst);
    const uint32_t* table = rar_crc_table[0];
    for (uint32_t j = 0; j < 256; j++)
        for (size_t i = 0; i < n; i += 2) {
            uint32_t s1 = table[(psw[i] - j) & 0xFF] & 0xFF;
            uint32_t s2 = table[(psw[i + 1] + j) & 0xFF] & 0xFF;
            for (uint32_t k = 1; s1 != s2; s1 = (s1 + 1) & 0xFF, k++) {
                uint8_t t = cs.subst[s1];
                cs.subst[s1] = cs.subst[(s1 + i + k) & 0xFF];
                cs.subst[(s1 + i + k) & 0xFF] = t;
            }
        }
    // Blocks may run past the password into the zero padding (a 255-character one ends at 256).
    for (size_t i = 0; i < n; i += 16)
        rar_cipher_encrypt(psw + i);
    rar_wipe(psw, sizeof psw);
}
