// CRC-32, the cipher and name matching.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rar/rar_cipher.h"
#include "rar/rar_crc.h"
#include "rar/rar_reader.h"
#include "tests/rar/rar_fixture.h"

TEST(RarCrc, CheckValueAndSplitUpdates)
{
    crc32_init_table();
    const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(~crc32_update(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
    // The eight-byte path and the byte path must agree however the data are split.
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 7 + (i >> 3));
    uint32_t whole = crc32_update(0xFFFFFFFFu, data.data(), data.size());
    for (size_t split : {1u, 3u, 8u, 13u, 999u}) {
        uint32_t part = crc32_update(0xFFFFFFFFu, data.data(), split);
        EXPECT_EQ(crc32_update(part, data.data() + split, data.size() - split), whole) << split;
    }
}

// The table and multiply paths against the plain byte loop: every length up to 300
// crosses the 64-byte start, the 16-byte folds and the tail at each alignment, and
// the longer ones run the 64-byte loop many times.
TEST(RarCrc, FastPathsMatchByteLoop)
{
    crc32_init_table();
    Bytes data(4200);
    uint32_t x = 12345;
    for (uint8_t& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = uint8_t(x >> 23);
    }
    auto bytewise = [](uint32_t crc, const uint8_t* p, size_t n) {
        while (n--)
            crc = rar_crc_table[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        return crc;
    };
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; n++)
        lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 4095u, 4176u})
        lengths.push_back(n);
    for (size_t offset = 0; offset < 16; offset++)
        for (size_t n : lengths)
            for (uint32_t start : {0xFFFFFFFFu, 0x12345678u}) {
                const uint8_t* p = data.data() + offset;
                uint32_t want = bytewise(start, p, n);
                ASSERT_EQ(crc32_update_tables(start, p, n), want) << offset << " " << n;
                if (crc32_clmul_available()) {
                    ASSERT_EQ(crc32_update_clmul(start, p, n), want) << offset << " " << n;
                }
                ASSERT_EQ(crc32_update(start, p, n), want) << offset << " " << n;
            }
}

namespace {

std::string hex(const uint8_t* p, size_t n)
{
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

std::string password_of_length(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += char('a' + i % 26);
    return s;
}

}  // namespace

// Keys after set-up and the encryption of a zero block, from an independent model of the
// cipher. 16 characters take one block through the final encryption, 17 take two, and 255
// run into the zero padding behind the password.
TEST(RarCipher, KeySetupByPasswordLength)
{
    struct Case {
        int length;
        uint32_t keys[4];
        const char* zero_block;
    };
    const Case cases[] = {
        {1, {0x8A10856Eu, 0xB4D3AA1Du, 0x6C799444u, 0xF7546213u}, "26f6584d81596d4ce5e49d2594b11286"},
        {15, {0xE47B8389u, 0xDE638AEFu, 0x4B7BD5EEu, 0x9B52F7FEu}, "e15cf9e7d1f1ec3df8488f2ec3278b81"},
        {16, {0x4C1C5CDCu, 0x22DA0293u, 0xA575B4C2u, 0xE138AD56u}, "1b391ae35db8e626058ba09ef2208acf"},
        {17, {0xF4A1F9D3u, 0x85BD24F2u, 0xF3C670E1u, 0xBFE65458u}, "cfc9b50a6ae82f99c48c727f2cd9a815"},
        {255, {0xCACF8E08u, 0x7FB21991u, 0x42CD99C5u, 0x79EA8DEAu}, "c1a67b80aba677518162cdfbab64cee5"},
    };
    crc32_init_table();
    for (const Case& c : cases) {
        rar_cipher_init(password_of_length(c.length).c_str());
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(rar_cipher_state.keys[i], c.keys[i]) << c.length << " key " << i;
        uint8_t block[16] = {};
        rar_cipher_encrypt(block);
        EXPECT_EQ(hex(block, 16), c.zero_block) << c.length;
        // The substitution table stays a permutation.
        bool seen[256] = {};
        for (uint8_t b : rar_cipher_state.subst)
            seen[b] = true;
        EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 256) << c.length;
    }
}

TEST(RarCipher, DecryptUndoesEncryptAndKeysRunOn)
{
    crc32_init_table();
    rar_cipher_init("snorkelbakterieost");
    const CipherState start = rar_cipher_state;

    uint8_t plain[16];
    for (int i = 0; i < 16; i++)
        plain[i] = uint8_t(i * 17 + 3);
    uint8_t block[16];
    std::memcpy(block, plain, 16);
    rar_cipher_encrypt(block);
    const CipherState after_encrypt = rar_cipher_state;
    EXPECT_NE(std::memcmp(block, plain, 16), 0);

    rar_cipher_state = start;
    uint8_t cipher_text[16];
    std::memcpy(cipher_text, block, 16);
    rar_cipher_decrypt(block);
    EXPECT_EQ(std::memcmp(block, plain, 16), 0);
    EXPECT_EQ(std::memcmp(rar_cipher_state.keys, after_encrypt.keys, sizeof start.keys), 0);

    // The keys changed with the first block: the same cipher text decrypts differently now.
    std::memcpy(block, cipher_text, 16);
    rar_cipher_decrypt(block);
    EXPECT_NE(std::memcmp(block, plain, 16), 0);
}

TEST(RarNames, MatchingRule)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"DATA/PIC.JPG", "data\\pic.jpg", true},
        {"data_pic.jpg", "data\\pic.jpg", true},
        {"dir/a.jpg", "DIR\\A.JPG", true},
        {"data/pic.jpg", "data/pic.jpe", false},
        {"data/pic.jpg", "data/pic.jpg2", false},
        {"\xE6\xF8.jpg", "\xC6\xD8.JPG", false},  // only a..z change case
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rar_names_equal(c.a, c.b) == 0, c.equal) << c.a << " ~ " << c.b;
}
