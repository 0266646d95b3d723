// Reflected CRC-32 (polynomial 0xEDB88320), shared by the header checks, the
// entry check and the cipher's key schedule.
#pragma once
#include <cstddef>
#include <cstdint>

// rar_crc_table[0] is the classic byte table; [1..7] extend it for eight bytes a step.
extern uint32_t rar_crc_table[8][256];

void crc32_init_table();
// Callers start with 0xFFFFFFFF and complement the result themselves. Takes the
// carry-less multiply path where the processor has one, else the tables.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t length);

// The two paths, for tests that hold them against each other. The multiply path
// needs crc32_clmul_available() (elsewhere it is the table path).
uint32_t crc32_update_tables(uint32_t crc, const uint8_t* data, size_t length);
uint32_t crc32_update_clmul(uint32_t crc, const uint8_t* data, size_t length);
bool crc32_clmul_available();
