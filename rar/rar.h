// Extraction of one named entry of a RAR archive into memory.
#pragma once
#include <cstdint>

// 1 with *out_data a malloc'ed buffer of *out_size bytes that the caller frees;
// 0 with *out_data null and *out_size 0. Every reason is written to the debug log.
int rar_extract(uint8_t** out_data, uint32_t* out_size, const char* file_name, const char* archive_path,
                const char* password);
