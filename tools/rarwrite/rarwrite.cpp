// Archive layout: signature, main header, then per entry a file header and its data.
#include "tools/rarwrite/rarwrite.h"

#include <unistd.h>

#include <algorithm>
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
constexpr uint64_t kMaxEntry = UINT32_MAX;     // sizes are 32-bit
// Entries are read and packed this much at a time: a whole number of the packer's
// 256 KiB segments, so the blocks come out as for the entry in one piece.
constexpr size_t kSlice = 16u << 20;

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
        if (e.data.size() > kMaxEntry) return RarWriteStatus::too_large;
        // Entries read from files are measured as they are written.
        total += e.data.size() + 32 + e.name.size() + 16;
    }
    if (total > kMaxArchive) return RarWriteStatus::too_large;
    return RarWriteStatus::ok;
}

// The archive as it is written, into memory or a file. A file header is written
// before its data and patched once they are known.
struct Sink {
    std::vector<uint8_t>* memory = nullptr;
    FILE* file = nullptr;
    uint64_t size = 0;
    bool failed = false;
};

void sink_write(Sink& s, const uint8_t* data, size_t n) {
    if (s.memory) s.memory->insert(s.memory->end(), data, data + n);
    else if (!s.failed && std::fwrite(data, 1, n, s.file) != n) s.failed = true;
    s.size += n;
}

void sink_patch(Sink& s, uint64_t at, const std::vector<uint8_t>& bytes) {
    if (s.memory) {
        std::copy(bytes.begin(), bytes.end(), s.memory->begin() + long(at));
        return;
    }
    s.failed = s.failed || fseeko(s.file, off_t(at), SEEK_SET) != 0 ||
               std::fwrite(bytes.data(), 1, bytes.size(), s.file) != bytes.size() ||
               fseeko(s.file, 0, SEEK_END) != 0;
}

void sink_truncate(Sink& s, uint64_t size) {
    s.size = size;
    if (s.memory) {
        s.memory->resize(size);
        return;
    }
    s.failed = s.failed || std::fflush(s.file) != 0 || ftruncate(fileno(s.file), off_t(size)) != 0 ||
               fseeko(s.file, off_t(size), SEEK_SET) != 0;
}

// An entry's bytes in slices: views of its data, or pieces of its source file.
struct Input {
    const RarWriteEntry* entry = nullptr;
    FILE* file = nullptr;
    uint64_t offset = 0;
    uint64_t limit = 0;  // a file's size when it was opened
    std::vector<uint8_t> slice;
    bool failed = false;
};

// A file is read up to the size it had when it was opened and not beyond: one that
// grows (or never ends) fails rather than being read without end.
std::span<const uint8_t> next_slice(Input& in) {
    if (!in.file) {
        const std::vector<uint8_t>& d = in.entry->data;
        size_t n = size_t(std::min<uint64_t>(kSlice, d.size() - in.offset));
        std::span<const uint8_t> s(d.data() + in.offset, n);
        in.offset += n;
        return s;
    }
    in.slice.resize(kSlice);
    if (in.offset >= in.limit) {
        if (std::fread(in.slice.data(), 1, 1, in.file) != 0) in.failed = true;
        return {};
    }
    size_t want = size_t(std::min<uint64_t>(kSlice, in.limit - in.offset));
    size_t n = std::fread(in.slice.data(), 1, want, in.file);
    if (n < want && std::ferror(in.file)) in.failed = true;
    in.offset += n;
    return {in.slice.data(), n};
}

// Whether an entry's data should stop going in: the archive cannot be written or has
// passed its size limit.
bool sink_full(const Sink& s) { return s.failed || s.size > kMaxArchive; }

bool rewind_input(Input& in) {
    in.offset = 0;
    return !in.file || fseeko(in.file, 0, SEEK_SET) == 0;
}

// An entry's data on their way into the archive, encrypted in whole 16-byte blocks
// when a password is set; the last block is padded with zero bytes.
struct DataOut {
    Sink* sink = nullptr;
    bool encrypt = false;
    uint8_t block[16] = {};
    size_t pending = 0;
    uint64_t written = 0;
};

void data_put(DataOut& d, const uint8_t* p, size_t n) {
    if (!d.encrypt) {
        sink_write(*d.sink, p, n);
        d.written += n;
        return;
    }
    while (n > 0) {
        size_t take = std::min(n, sizeof d.block - d.pending);
        std::memcpy(d.block + d.pending, p, take);
        d.pending += take;
        p += take;
        n -= take;
        if (d.pending == sizeof d.block) {
            rar_cipher_encrypt(d.block);
            sink_write(*d.sink, d.block, sizeof d.block);
            d.written += sizeof d.block;
            d.pending = 0;
        }
    }
}

// Pads with zero bytes to a whole block: always when encrypting; `pad` asks for it
// without (packed streams end so).
void data_end(DataOut& d, bool pad) {
    size_t part = size_t(d.written + d.pending) % 16;
    if ((d.encrypt || pad) && part) {
        uint8_t zeros[16] = {};
        data_put(d, zeros, sizeof zeros - part);
    }
    rar_wipe(d.block, sizeof d.block);
}

void data_begin(DataOut& d, Sink& sink, const char* password) {
    d = DataOut{};
    d.sink = &sink;
    d.encrypt = password && password[0];
    if (d.encrypt) rar_cipher_init(password);
}

std::vector<uint8_t> file_header(const RarWriteEntry& e, uint16_t flags, uint32_t pack_size, uint32_t unp_size,
                                 uint32_t crc, uint8_t method) {
    std::vector<uint8_t> out;
    put16(out, 0);
    out.push_back(RAR_BLOCK_FILE);
    put16(out, flags);
    put16(out, uint32_t(32 + e.name.size()));
    put32(out, pack_size);
    put32(out, unp_size);
    out.push_back(kHostWin32);
    put32(out, crc);
    put32(out, e.dos_time);
    out.push_back(kVersion20);
    out.push_back(method);
    put16(out, uint32_t(e.name.size()));
    put32(out, kAttrArchive);
    for (char c : e.name) out.push_back(c == '/' ? '\\' : uint8_t(c));
    seal_header(out, 0);
    return out;
}

// Stores the entry's bytes; returns their CRC-32 and counts them in `size`.
uint32_t store(Input& in, DataOut& d, uint64_t& size) {
    uint32_t crc = 0xFFFFFFFF;
    size = 0;
    for (std::span<const uint8_t> s; !sink_full(*d.sink) && !(s = next_slice(in)).empty();) {
        crc = crc32_update(crc, s.data(), s.size());
        data_put(d, s.data(), s.size());
        size += s.size();
    }
    data_end(d, false);
    return ~crc;
}

// Packs the entry's bytes, handing whole packed bytes on after each slice.
uint32_t pack(pack20::Packer& pk, Input& in, DataOut& d, uint64_t& size, RarWriteCoding& coding) {
    uint32_t crc = 0xFFFFFFFF;
    size = 0;
    pack20::BitWriter w;
    for (std::span<const uint8_t> s; !sink_full(*d.sink) && !(s = next_slice(in)).empty();) {
        crc = crc32_update(crc, s.data(), s.size());
        pack20::pack_slice(pk, s, w);
        data_put(d, w.bytes.data(), w.bytes.size());
        w.bytes.clear();
        size += s.size();
    }
    coding = pack20::pack_end(pk, w);
    data_put(d, w.bytes.data(), w.bytes.size());
    // A reader may decode one symbol past the last one; zero bytes keep it in the data.
    data_end(d, true);
    return ~crc;
}

RarWriteStatus write_entry(Sink& out, pack20::Packer& pk, const RarWriteEntry& e, const RarWriteOptions& options,
                           bool first, bool more_follow, RarWriteReport& report) {
    Input in;
    in.entry = &e;
    uint64_t expected = e.data.size();
    if (!e.source.empty()) {
        in.file = std::fopen(e.source.c_str(), "rb");
        if (!in.file || fseeko(in.file, 0, SEEK_END) != 0) {
            if (in.file) std::fclose(in.file);
            return RarWriteStatus::io_error;
        }
        expected = uint64_t(ftello(in.file));
        in.limit = expected;
        std::rewind(in.file);
    }
    if (expected > kMaxEntry) {
        if (in.file) std::fclose(in.file);
        return RarWriteStatus::too_large;
    }

    uint64_t header_at = out.size;
    std::vector<uint8_t> header = file_header(e, 0, 0, 0, 0, 0);
    sink_write(out, header.data(), header.size());
    uint64_t data_at = out.size;

    DataOut d;
    data_begin(d, out, options.password);
    uint64_t size = 0;
    uint32_t crc = 0;
    RarWriteCoding coding = RarWriteCoding::stored;
    bool packed = options.level > 0 && pack20::pack_begin(pk, expected, more_follow);
    if (packed) {
        crc = pack(pk, in, d, size, coding);
        // A solid stream stays compressed from end to end: readers that run the stream
        // across the entries take a stored entry among them for packed bytes.
        if (options.choice == RarWriteChoice::smallest && !options.solid && d.written >= size) {
            // Storing is smaller; the decoder will not see this entry at all.
            pack20::pack_discard(pk);
            packed = false;
            coding = RarWriteCoding::stored;
            sink_truncate(out, data_at);
            data_begin(d, out, options.password);
            if (!rewind_input(in)) in.failed = true;
        }
    }
    if (!packed) crc = store(in, d, size);
    if (in.file) std::fclose(in.file);
    if (out.failed) return RarWriteStatus::io_error;
    if (out.size > kMaxArchive) return RarWriteStatus::too_large;
    // A source that changed while it was read would leave the data and the header apart.
    if (in.failed || size != expected) return RarWriteStatus::io_error;
    if (d.written > UINT32_MAX) return RarWriteStatus::too_large;

    uint16_t flags = RAR_LONG_BLOCK | kWindow1M;
    if (d.encrypt) flags |= RAR_FILE_ENCRYPTED;
    // A stored entry never touches the unpacker, so the flag costs nothing there; a
    // compressed one carries it only when another compressed entry came before it.
    if (options.solid && (packed ? pk.continues : !first)) flags |= RAR_FILE_SOLID;
    uint8_t method = packed ? uint8_t(RAR_METHOD_STORE + options.level) : RAR_METHOD_STORE;
    sink_patch(out, header_at, file_header(e, flags, uint32_t(d.written), uint32_t(size), crc, method));
    report = {coding, uint32_t(d.written), crc, uint32_t(size)};
    return out.failed ? RarWriteStatus::io_error : RarWriteStatus::ok;
}

RarWriteStatus write_archive(Sink& out, std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                             std::vector<RarWriteReport>* report) {
    RarWriteStatus status = check(entries, options);
    if (status != RarWriteStatus::ok) return status;
    crc32_init_table();

    std::vector<uint8_t> head(kSignature, kSignature + sizeof kSignature);
    size_t main_start = head.size();
    put16(head, 0);
    head.push_back(RAR_BLOCK_MAIN);
    put16(head, options.solid ? RAR_MAIN_SOLID : 0);
    put16(head, 13);
    put16(head, 0);
    put32(head, 0);
    seal_header(head, main_start);
    sink_write(out, head.data(), head.size());

    pack20::Packer pk;
    pack20::packer_init(pk, options);
    for (size_t i = 0; i < entries.size(); i++) {
        RarWriteReport r;
        status = write_entry(out, pk, entries[i], options, i == 0, i + 1 < entries.size(), r);
        if (status != RarWriteStatus::ok) return status;
        if (report) report->push_back(r);
        if (out.size > kMaxArchive) return RarWriteStatus::too_large;
    }
    return out.failed ? RarWriteStatus::io_error : RarWriteStatus::ok;
}

}  // namespace

RarWriteStatus rarwrite_to_memory(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                  std::vector<uint8_t>& out, std::vector<RarWriteReport>* report) {
    out.clear();
    if (report) report->clear();
    Sink sink;
    sink.memory = &out;
    RarWriteStatus status = write_archive(sink, entries, options, report);
    if (status != RarWriteStatus::ok) {
        out.clear();
        if (report) report->clear();
    }
    return status;
}

RarWriteStatus rarwrite_to_file(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                                const char* path, std::vector<RarWriteReport>* report) {
    if (report) report->clear();
    // Written beside the target and renamed, so a full disk never leaves half an archive.
    std::string temp = std::string(path) + ".part";
    Sink sink;
    sink.file = std::fopen(temp.c_str(), "wb+");
    if (!sink.file) return RarWriteStatus::io_error;
    RarWriteStatus status = write_archive(sink, entries, options, report);
    bool closed = std::fclose(sink.file) == 0;
    if (status == RarWriteStatus::ok && !closed) status = RarWriteStatus::io_error;
    if (status == RarWriteStatus::ok && std::rename(temp.c_str(), path) != 0) status = RarWriteStatus::io_error;
    if (status != RarWriteStatus::ok) {
        std::remove(temp.c_str());
        if (report) report->clear();
    }
    return status;
}

const char* rarwrite_status_text(RarWriteStatus status) {
    switch (status) {
    case RarWriteStatus::ok: return "ok";
    case RarWriteStatus::bad_level: return "compression level must be 0..5";
    case RarWriteStatus::bad_password: return "password longer than 255 bytes";
    case RarWriteStatus::bad_name: return "entry name empty, too long, absolute or with a '..' part";
    case RarWriteStatus::too_large: return "entry of 4 GiB or more or archive of 2 GiB or more";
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
