// Writes RAR archives of format version 2.0: stored entries, the 2.0 method
// (LZ77 over a 1 MiB window, multimedia blocks), solid archives and the 2.0
// cipher. Everything it writes is read back by rar/ (rar_extract).
#pragma once
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

struct RarWriteEntry {
    std::string name;                // path inside the archive; '/' is written as '\'
    std::vector<uint8_t> data;
    uint32_t dos_time = 0x00210000;  // MS-DOS date << 16 | time; default 1980-01-01 00:00
    // When not empty, the entry's bytes are read from this file as it is written, in
    // slices (`data` is not used): memory does not grow with the file's size.
    std::string source = {};
};

// How the packer picks the coding of each block of a compressed entry.
enum class RarWriteChoice {
    smallest,    // stored, LZ or multimedia, whichever is smallest
    lz,          // always compress, LZ blocks only (fuzz seeds, tests)
    multimedia,  // always compress, multimedia blocks only
};

struct RarWriteOptions {
    int level = 3;                   // 0 stores every entry; 1..5 trade speed for size
    bool solid = false;              // one stream across the entries; extracting one decodes those before it
    bool multimedia = false;         // allow multimedia blocks (audio-like data)
    const char* password = nullptr;  // null or "": not encrypted; at most 255 bytes
    RarWriteChoice choice = RarWriteChoice::smallest;
};

enum class RarWriteStatus {
    ok,
    bad_level,      // level outside 0..5
    bad_password,   // longer than 255 bytes
    bad_name,       // empty, longer than 259 bytes, absolute, with a ".." part or a NUL
    too_large,      // an entry of 4 GiB or more, or an archive of 2 GiB or more
    io_error,       // the file could not be written, or a source file read
};

// What the packer made of one entry.
enum class RarWriteCoding { stored, lz, multimedia, mixed };

struct RarWriteReport {
    RarWriteCoding coding = RarWriteCoding::stored;
    uint32_t pack_size = 0;  // bytes in the archive, padding of an encrypted entry included
    uint32_t file_crc = 0;
    uint32_t unp_size = 0;
};

// Builds the archive in `out` (replacing its contents). `report`, when given,
// receives one record per entry, in order.
RarWriteStatus rarwrite_to_memory(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                  std::vector<uint8_t>& out, std::vector<RarWriteReport>* report = nullptr);

// The same, written to `path`; a failed write leaves no partial archive behind.
RarWriteStatus rarwrite_to_file(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                const char* path, std::vector<RarWriteReport>* report = nullptr);

const char* rarwrite_status_text(RarWriteStatus status);

// MS-DOS time stamp (local time, 2-second steps, 1980..2107) of a time_t.
uint32_t rarwrite_dos_time(std::time_t t);
