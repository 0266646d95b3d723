// Extraction of one named entry of a RAR archive into memory, or streamed.
#pragma once
#include <cstdint>

// 1 with *out_data a malloc'ed buffer of *out_size bytes that the caller frees;
// 0 with *out_data null and *out_size 0. Every reason is written to the debug log.
// Entries over RAR_MAX_ENTRY_SIZE are refused: the whole entry is held at once.
int rar_extract(uint8_t** out_data, uint32_t* out_size, const char* file_name, const char* archive_path,
                const char* password);

// Takes the requested entry's bytes in order, as the unpacker passes them on, in
// pieces of at most the window's size. Returning false stops the extraction.
struct RarSink {
    bool (*write)(void* context, const uint8_t* data, uint32_t size);
    void* context;
};

// The same extraction with the bytes streamed to `sink`: any size a header can give,
// in memory bounded by the window. 1 when all of the entry's bytes reached the sink
// and matched its CRC, *out_size then holding their count; 0 otherwise (also when the
// sink refused a piece), and whatever the sink received must be thrown away.
int rar_extract_to(RarSink sink, uint32_t* out_size, const char* file_name, const char* archive_path,
                   const char* password);

// The same, for the archive's `index`-th file entry (0 first) whatever its name, so
// that entries of equal names each give their own bytes (by name, the first wins).
int rar_extract_index_to(RarSink sink, uint32_t* out_size, uint32_t index, const char* archive_path,
                         const char* password);
