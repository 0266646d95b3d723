/*
 * Walks an archive's chain of blocks from header to header, seeking past the packed data, and
 * collects one entry per file block. Failure to open, seek or match the signature and main header
 * returns false; damage further on ends the walk but keeps the entries found so far.
 */
#include "tools/rarwrite/rarlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rar/rar_crc.h"
#include "rar/rar_reader.h"

namespace {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

// unique_ptr runs this on each return path, though not for a null handle, so a failed fopen closes
// nothing.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool rarlist_read(const char* path, RarListing& out) {
    out = RarListing{};
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    FILE* f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    long file_size = std::ftell(f);
    std::rewind(f);

    uint8_t head[32];
    if (std::fread(head, 1, 20, f) != 20 || std::memcmp(head, kSignature, 7) != 0) return false;
    const uint8_t* main = head + 7;
    if (main[2] != RAR_BLOCK_MAIN || get16(main + 5) < 13) return false;
    out.solid = get16(main + 3) & RAR_MAIN_SOLID;
    crc32_init_table();

    long block = 7 + long(get16(main + 5));
    while (block < file_size) {
        if (std::fseek(f, block, SEEK_SET) != 0) break;
        size_t got = std::fread(head, 1, 7, f);
        if (got < 7) break;
        uint32_t flags = get16(head + 3), size = get16(head + 5);
        if (size < 7) break;
        long next = block + long(size);
        if (flags & RAR_LONG_BLOCK) {
            if (size < 11 || std::fread(head + 7, 1, 4, f) != 4) break;
            // The data follows its header: a 40-byte header with 100 data bytes puts the next
            // block 140 further on.
            next += long(get32(head + 7));
        }
        if (head[2] == RAR_BLOCK_FILE) {
            if (size < 32 || std::fread(head + 11, 1, 21, f) != 21) break;
            RarListEntry e;
            e.flags = uint16_t(flags);
            e.pack_size = get32(head + 7);
            e.unp_size = get32(head + 11);
            e.file_crc = get32(head + 16);
            e.dos_time = get32(head + 20);
            e.unp_ver = head[24];
            e.method = head[25];
            // Clamped so that a false name length cannot read past this header into the data.
            uint32_t name_size = std::min<uint32_t>(get16(head + 26), size - 32);
            e.name.resize(name_size);
            if (std::fread(e.name.data(), 1, name_size, f) != name_size) break;
            // The sum skips its own two-byte field: 30 fixed bytes, then the name.
            uint32_t crc = crc32_update(0xFFFFFFFF, head + 2, 30);
            crc = ~crc32_update(crc, reinterpret_cast<const uint8_t*>(e.name.data()), name_size);
            e.header_ok = (crc & 0xFFFF) == get16(head);
            out.entries.push_back(std::move(e));
        }
        block = next;
    }
    // A break leaves `block` at the block that failed, so only a chain ending exactly at the
    // file's end counts as whole.
    out.truncated = block != file_size;
    return true;
}
