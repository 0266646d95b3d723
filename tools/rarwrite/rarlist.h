// Reads the headers of a RAR archive (format 2.0 and its predecessors' layout) for
// listing: names, sizes, CRCs and flags. Extraction itself is rar_extract's job.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RarListEntry {
    std::string name;      // as stored ('\' separators), up to a zero byte
    // The name to show and to extract under: the Unicode name (as UTF-8) a header with
    // flag 0x0200 carries behind the zero byte, else `name`.
    std::string display_name;
    uint32_t index = 0;    // among the archive's file entries, 0 first
    uint16_t flags = 0;    // 0x0004 encrypted, 0x0010 continues a solid stream
    uint32_t pack_size = 0;
    uint32_t unp_size = 0;
    uint32_t file_crc = 0;
    uint32_t dos_time = 0;
    uint8_t unp_ver = 0;
    uint8_t method = 0;    // 0x30 stored, 0x31..0x35 compressed
    uint8_t host_os = 0;
    uint32_t attr = 0;
    bool folder = false;   // a folder, not a file: by flags or the host's attributes
    bool header_ok = true; // the header's own CRC matched
};

struct RarListing {
    bool solid = false;
    bool truncated = false;  // the block chain ended inside the file or ran past its end
    std::vector<RarListEntry> entries;
};

// False when the file cannot be read or is not a RAR archive (also when it is no
// regular file: a FIFO or a device is never opened).
bool rarlist_read(const char* path, RarListing& out);

// The Unicode part of a RAR 2.x name field (what follows the zero byte behind the
// plain name), decoded against that plain name and written as UTF-8; empty when the
// encoding does not decode.
std::string rarlist_unicode_name(const std::string& plain, const uint8_t* encoded, size_t size);
