// The 2.0 block cipher: 16-byte blocks, 32 Feistel rounds over four words,
// keys that change after every block and a password-permuted byte table.
#pragma once
#include <cstdint>

struct CipherState {
    uint32_t keys[4];
    uint8_t subst[256];  // always a permutation of 0..255
};
extern CipherState rar_cipher_state;

// Needs the CRC table; the password is zero-terminated, at most 255 characters.
void rar_cipher_init(const char* password);
void rar_cipher_decrypt(uint8_t block[16]);
// rar_cipher_decrypt over the whole 16-byte blocks of data[0..size), in order.
void rar_cipher_decrypt_blocks(uint8_t* data, uint32_t size);
void rar_cipher_encrypt(uint8_t block[16]);
void rar_cipher_mix_keys(const uint8_t block[16]);
// Clears secrets in a way the optimiser cannot drop.
void rar_wipe(void* data, unsigned size);
