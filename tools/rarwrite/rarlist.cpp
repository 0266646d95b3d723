/*
 * Lists an archive by hopping from block header to block header, using the sizes they carry to
 * skip the packed data. rarlist_read checks the signature and main header, then turns each file
 * header into a RarListEntry, with is_folder judging its flags and attributes and
 * rarlist_unicode_name decoding the name to show. A header that cannot be read ends the walk but
 * keeps the entries found before it.
 */
#include "tools/rarwrite/rarlist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "rar/rar_crc.h"
#include "rar/rar_reader.h"

namespace {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

uint32_t get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

constexpr uint16_t kUnicodeName = 0x0200;
constexpr uint16_t kFolderFlags = 0x00E0;  // the dictionary bits all set: a folder
constexpr uint32_t kDosFolder = 0x10;
constexpr uint8_t kHostUnix = 3;

// For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else {
        // 16-bit units only: a lone surrogate is shown as U+FFFD rather than ill-formed.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        out += char(0xE0 | c >> 12);
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool is_folder(const RarListEntry& e) {
    // All three bits must be set: other values give a window size, such as the writer's 4 << 5.
    if ((e.flags & kFolderFlags) == kFolderFlags) return true;
    // Unix attributes are a file mode, so 0x41ED is a folder. Testing kDosFolder here would hit
    // the group-write bit instead.
    if (e.host_os == kHostUnix) return (e.attr & 0xF000) == 0x4000;
    return e.attr & kDosFolder;
}

}  // namespace

// Two bits per character, four characters to a flag byte: 0 a low byte (high byte 0),
// 1 a low byte with the field's common high byte, 2 both bytes, 3 a run taken from
// the plain name (its bytes, or its bytes plus a correction with the high byte).
std::string rarlist_unicode_name(const std::string& plain, const uint8_t* encoded, size_t size) {
    std::vector<uint32_t> chars;
    size_t pos = 0;
    if (size == 0) return {};
    uint32_t high = uint32_t(encoded[pos++]) << 8;
    uint32_t flags = 0;
    int flag_bits = 0;
    auto plain_at = [&](size_t i) { return i < plain.size() ? uint8_t(plain[i]) : 0u; };
    while (pos < size && chars.size() < 1024) {
        if (flag_bits == 0) {
            flags = encoded[pos++];
            flag_bits = 8;
            // A flag byte with nothing behind it ends the name; the switch below can then always
            // read one byte.
            if (pos >= size) break;
        }
        // Codes come from the top bits down: 0x1B yields 0, 1, 2, 3.
        switch (flags >> 6 & 3) {
        case 0: chars.push_back(encoded[pos++]); break;
        case 1: chars.push_back(encoded[pos++] | high); break;
        case 2:
            if (pos + 1 >= size) return {};
            chars.push_back(encoded[pos] | uint32_t(encoded[pos + 1]) << 8);
            pos += 2;
            break;
        default: {
            // The low seven bits plus 2 give the run length, so 0x03 copies 5 characters and 0x83
            // corrects 5. Each is taken from the plain name at the index now being filled; the
            // corrected sum wraps within a byte before the high byte joins it.
            uint32_t length = encoded[pos++];
            if (length & 0x80) {
                if (pos >= size) return {};
                uint8_t correction = encoded[pos++];
                for (length = (length & 0x7F) + 2; length > 0; length--)
                    chars.push_back((uint8_t(plain_at(chars.size()) + correction)) | high);
            } else {
                for (length += 2; length > 0; length--) chars.push_back(plain_at(chars.size()));
            }
        }
        }
        flags = flags << 2 & 0xFF;
        flag_bits -= 2;
    }
    std::string out;
    for (uint32_t c : chars) {
        if (c == 0) break;
        put_utf8(out, c);
    }
    return out;
}

bool rarlist_read(const char* path, RarListing& out) {
    out = RarListing{};
    std::error_code ec;
    // Checked before fopen, which would block on a FIFO without a writer.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    FILE* f = file.get();
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    long file_size = std::ftell(f);
    std::rewind(f);

    uint8_t head[32];
    // 7 signature bytes plus the smallest main header, 13.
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
        // The size counts these 7 bytes too; a size of 0 would otherwise loop on the same block
        // forever.
        if (size < 7) break;
        long next = block + long(size);
        if (flags & RAR_LONG_BLOCK) {
            if (size < 11 || std::fread(head + 7, 1, 4, f) != 4) break;
            // A block at 20 with a 40-byte header and 100 data bytes leads to 160.
            next += long(get32(head + 7));
        }
        if (head[2] == RAR_BLOCK_FILE) {
            if (size < 32 || std::fread(head + 11, 1, 21, f) != 21) break;
            RarListEntry e;
            e.flags = uint16_t(flags);
            // Offsets follow the order in which file_header in rarwrite.cpp puts the fields.
            e.pack_size = get32(head + 7);
            e.unp_size = get32(head + 11);
            e.file_crc = get32(head + 16);
            e.dos_time = get32(head + 20);
            e.unp_ver = head[24];
            e.method = head[25];
            e.host_os = head[15];
            e.attr = get32(head + 28);
            e.folder = is_folder(e);
            e.index = uint32_t(out.entries.size());
            // Clamped to the header's own size, so a name cannot run into the packed data.
            uint32_t name_size = std::min<uint32_t>(get16(head + 26), size - 32);
            std::string field(name_size, '\0');
            if (std::fread(field.data(), 1, name_size, f) != name_size) break;
            uint32_t crc = crc32_update(0xFFFFFFFF, head + 2, 30);
            crc = ~crc32_update(crc, reinterpret_cast<const uint8_t*>(field.data()), name_size);
            // A mismatch is only recorded; the entry is still listed.
            e.header_ok = (crc & 0xFFFF) == get16(head);
            // The name ends at a zero byte; behind it may lie its Unicode form.
            size_t plain = std::min(field.find('\0'), field.size());
            e.name = field.substr(0, plain);
            if ((flags & kUnicodeName) && plain + 1 < field.size())
                e.display_name = rarlist_unicode_name(
                    e.name, reinterpret_cast<const uint8_t*>(field.data()) + plain + 1, field.size() - plain - 1);
            // Also covers a Unicode part that did not decode.
            if (e.display_name.empty()) e.display_name = e.name;
            out.entries.push_back(std::move(e));
        }
        block = next;
    }
    // A break leaves `block` at the failing header, short of the file's end, so it counts as
    // truncated too.
    out.truncated = block != file_size;
    return true;
}
