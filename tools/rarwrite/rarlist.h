// Reads the headers of a RAR archive (format 2.0 and its predecessors' layout) for
// listing: names, sizes, CRCs and flags. Extraction itself is rar_extract's job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RarListEntry {
    std::string name;      // as stored ('\' separators)
    uint16_t flags = 0;    // 0x0004 encrypted, 0x0010 continues a solid stream
    uint32_t pack_size = 0;
    uint32_t unp_size = 0;
    uint32_t file_crc = 0;
    uint32_t dos_time = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;    // 0x30 stored, 0x31..0x35 compressed
    bool header_ok = true; // the header's own CRC matched
};

struct RarListing {
    bool solid = false;
    bool truncated = false;  // the block chain ended inside the file or ran past its end
    std::vector<RarListEntry> entries;
};

// False when the file cannot be read or is not a RAR archive.
bool rarlist_read(const char* path, RarListing& out);
