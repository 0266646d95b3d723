// Archive layout: signature, main header, then per entry a file header and its data.
#include "tools/rarwrite/rarwrite.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "rar/rar_cipher.h"
#include "rar/rar_crc.h"
#include "rar/rar_reader.h"
#include "tools/rarwrite/pack20.h"

namespace {

constexpr uint8_t kSignature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kHostWin32 = 2;  // names use '\'
constexpr uint8_t kVersion20 = 20;
constexpr uint32_t kAttrArchive = 0x20;
// Bits 5..7 of a file header's flags give the window the entry needs, 64 KiB << n;
// readers may size their window by it. The 2.0 window is 1 MiB (n = 4).
constexpr uint16_t kWindow1M = 4 << 5;
constexpr uint64_t kMaxArchive = 0x7FFFFFFF;  // the reader keeps block positions signed

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

uint32_t crc_of(const uint8_t* data, size_t size) {
    return ~crc32_update(0xFFFFFFFF, data, size);
}

// head_crc: low half of the CRC of everything behind the CRC field itself.
void seal_header(std::vector<uint8_t>& out, size_t start) {
    uint32_t crc = crc_of(out.data() + start + 2, out.size() - start - 2);
    out[start] = uint8_t(crc);
    out[start + 1] = uint8_t(crc >> 8);
}

bool name_ok(std::string_view name) {
    if (name.empty() || name.size() > RAR_NAME_MAX || name.find('\0') != std::string_view::npos) return false;
    if (name[0] == '/' || name[0] == '\\' || (name.size() >= 2 && name[1] == ':')) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

RarWriteStatus check(std::span<const RarWriteEntry> entries, const RarWriteOptions& options) {
    if (options.level < 0 || options.level > 5) return RarWriteStatus::bad_level;
    if (options.password && std::strlen(options.password) > RAR_PASSWORD_MAX) return RarWriteStatus::bad_password;
    uint64_t total = 0;
    for (const RarWriteEntry& e : entries) {
        if (!name_ok(e.name)) return RarWriteStatus::bad_name;
        if (e.data.size() > RAR_MAX_ENTRY_SIZE) return RarWriteStatus::too_large;
        total += e.data.size() + 32 + e.name.size() + 16;
    }
    if (total > kMaxArchive) return RarWriteStatus::too_large;
    return RarWriteStatus::ok;
}

// The cipher pads to whole 16-byte blocks; the header's pack_size counts the padding.
void encrypt(std::vector<uint8_t>& data, const char* password) {
    data.resize((data.size() + 15) & ~size_t(15), 0);
    rar_cipher_init(password);
    for (size_t i = 0; i < data.size(); i += 16) rar_cipher_encrypt(data.data() + i);
}

void put_file_header(std::vector<uint8_t>& out, const RarWriteEntry& e, uint16_t flags, uint32_t pack_size,
                     uint32_t crc, uint8_t method) {
    size_t start = out.size();
    put16(out, 0);
    out.push_back(RAR_BLOCK_FILE);
    put16(out, flags);
    put16(out, uint32_t(32 + e.name.size()));
    put32(out, pack_size);
    put32(out, uint32_t(e.data.size()));
    out.push_back(kHostWin32);
    put32(out, crc);
    put32(out, e.dos_time);
    out.push_back(kVersion20);
    out.push_back(method);
    put16(out, uint32_t(e.name.size()));
    put32(out, kAttrArchive);
    for (char c : e.name) out.push_back(c == '/' ? '\\' : uint8_t(c));
    seal_header(out, start);
}

}  // namespace

RarWriteStatus rarwrite_to_memory(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                  std::vector<uint8_t>& out, std::vector<RarWriteReport>* report) {
    out.clear();
    if (report) report->clear();
    RarWriteStatus status = check(entries, options);
    if (status != RarWriteStatus::ok) return status;
    crc32_init_table();

    std::vector<pack20::PackedEntry> packed(entries.size());
    if (options.level > 0) pack20::pack_entries(entries, options, packed);

    out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
    size_t main_start = out.size();
    put16(out, 0);
    out.push_back(RAR_BLOCK_MAIN);
    put16(out, options.solid ? RAR_MAIN_SOLID : 0);
    put16(out, 13);
    put16(out, 0);
    put32(out, 0);
    seal_header(out, main_start);

    bool encrypted = options.password && options.password[0];
    std::vector<uint8_t> scratch;
    for (size_t i = 0; i < entries.size(); i++) {
        const RarWriteEntry& e = entries[i];
        pack20::PackedEntry& p = packed[i];
        uint16_t flags = RAR_LONG_BLOCK | kWindow1M;
        if (encrypted) flags |= RAR_FILE_ENCRYPTED;
        // A stored entry never touches the unpacker, so the flag costs nothing there; a
        // compressed one carries it only when another compressed entry came before it.
        if (options.solid && (p.stored ? i > 0 : p.continues)) flags |= RAR_FILE_SOLID;
        const std::vector<uint8_t>* data = p.stored ? &e.data : &p.packed;
        if (encrypted) {
            scratch = *data;
            encrypt(scratch, options.password);
            data = &scratch;
        }
        uint32_t crc = crc_of(e.data.data(), e.data.size());
        uint8_t method = p.stored ? RAR_METHOD_STORE : uint8_t(RAR_METHOD_STORE + options.level);
        put_file_header(out, e, flags, uint32_t(data->size()), crc, method);
        out.insert(out.end(), data->begin(), data->end());
        if (report) report->push_back({p.coding, uint32_t(data->size()), crc});
    }
    if (out.size() > kMaxArchive) {
        out.clear();
        if (report) report->clear();
        return RarWriteStatus::too_large;
    }
    return RarWriteStatus::ok;
}

RarWriteStatus rarwrite_to_file(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                const char* path, std::vector<RarWriteReport>* report) {
    std::vector<uint8_t> bytes;
    RarWriteStatus status = rarwrite_to_memory(entries, options, bytes, report);
    if (status != RarWriteStatus::ok) return status;
    // Written beside the target and renamed, so a full disk never leaves half an archive.
    std::string temp = std::string(path) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return RarWriteStatus::io_error;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return RarWriteStatus::io_error;
    }
    return RarWriteStatus::ok;
}

const char* rarwrite_status_text(RarWriteStatus status) {
    switch (status) {
    case RarWriteStatus::ok: return "ok";
    case RarWriteStatus::bad_level: return "compression level must be 0..5";
    case RarWriteStatus::bad_password: return "password longer than 255 bytes";
    case RarWriteStatus::bad_name: return "entry name empty, too long, absolute or with a '..' part";
    case RarWriteStatus::too_large: return "entry over 256 MiB or archive of 2 GiB or more";
    case RarWriteStatus::io_error: return "archive could not be written";
    }
    return "unknown status";
}

uint32_t rarwrite_dos_time(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return 0x00210000;
    if (tm.tm_year > 207) tm.tm_year = 207;
    uint32_t date = uint32_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    uint32_t time = uint32_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}
