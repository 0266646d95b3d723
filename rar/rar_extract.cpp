// Extraction of one named entry: the request, the walk over the archive's
// blocks, name matching, stored entries and the packed-data stream.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "rar/rar.h"
#include "rar/rar_cipher.h"
#include "rar/rar_crc.h"
#include "rar/rar_log.h"
#include "rar/rar_reader.h"
#include "rar/rar_unpack.h"

#ifndef TUSSE_RAR_LOG_PATH
#error "TUSSE_RAR_LOG_PATH must be set by the build"
#endif

RarReader rar_reader;

// Only a regular file: opening a FIFO waits for a writer that may never come, and a
// device may never end. What the path names is asked before it is opened; an opened
// file that cannot say its size is refused as well.
FILE* (*rar_open_archive)(const char* path) = [](const char* path) -> FILE* {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        if (std::filesystem::exists(path, error))
            RAR_LOG("Not a regular file.");
        return nullptr;
    }
    return std::fopen(path, "rb");
};
uint8_t* (*rar_window_alloc)() = [] { return static_cast<uint8_t*>(std::malloc(RAR_WINDOW_SIZE)); };
void (*rar_window_free)(uint8_t* window) = [](uint8_t* window) { std::free(window); };

namespace {

const uint8_t rar_signature[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool archive_seek(int64_t position)
{
    return position >= 0 && position <= 0x7FFFFFFF && std::fseek(rar_reader.archive, long(position), SEEK_SET) == 0;
}

// The window stays when the call's state is kept for the next one (rar_resume_end).
void close_archive()
{
    RarReader& r = rar_reader;
    if (r.archive) {
        std::fclose(r.archive);
        r.archive = nullptr;
    }
}

// Copies a request argument; false when it does not fit (nothing is cut silently).
bool copy_request(char* target, size_t capacity, const char* source)
{
    size_t i = 0;
    for (; i + 1 < capacity && source[i]; i++)
        target[i] = source[i];
    target[i] = 0;
    return source[i] == 0;
}

void normalise_name(char* out, const char* name)
{
    size_t n = strnlen(name, 511);
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        if (c == '\\' || c == '/')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        out[i] = c;
    }
    out[n] = 0;
}

void log_crc_error()
{
    RAR_LOG("CRC32 error - file couldn't be decompressed correctly!");
}

// The matched entry gets its output: a buffer, or the caller's sink when streaming.
// Implausible sizes never reach malloc. Data too short for unp_size cannot pass the
// CRC check, so a truncated entry fails there, as it would after decoding what it has.
bool open_output()
{
    RarReader& r = rar_reader;
    const RarFileHeader& h = r.file_header;
    if (!r.streaming && h.unp_size > RAR_MAX_ENTRY_SIZE) {
        RAR_LOG("can't allocate memory for the file decompression");
        return false;
    }
    int64_t available = r.archive_size - (r.block_start + h.head_size);
    if (!rar_entry_size_plausible(h, available)) {
        log_crc_error();
        return false;
    }
    *r.output_count = 0;
    r.output_crc = 0xFFFFFFFFu;
    r.output_open = true;
    if (r.streaming)
        return true;
    // calloc: bytes a short entry never fills must not carry old heap contents.
    r.output = static_cast<uint8_t*>(std::calloc(h.unp_size ? h.unp_size : 1, 1));
    if (!r.output)
        RAR_LOG("can't allocate memory for the file decompression");
    return r.output != nullptr;
}

// The sink of rar_extract: the output buffer, which open_output sized to unp_size and
// rar_deliver's callers never pass.
bool write_to_output(void*, const uint8_t* data, uint32_t size)
{
    std::memcpy(rar_reader.output + *rar_reader.output_count, data, size);
    return true;
}

bool process_entry()
{
    RarReader& r = rar_reader;
    const RarFileHeader& h = r.file_header;
    if (h.unp_ver < 13 || h.unp_ver > 20) {
        RAR_LOG("unknown compression method");
        return false;
    }
    if (r.password[0] && (h.head_flags & RAR_FILE_ENCRYPTED)) {
        r.crypt_version = h.unp_ver;
        rar_key_setup();
    } else {
        r.crypt_version = 0;
    }
    r.packed_left = h.pack_size;
    r.bytes_left = h.unp_size;
    // Packed data follow the whole header, which may carry more than the name.
    if (!archive_seek(r.block_start + h.head_size))
        r.packed_left = 0;

    if (h.method == RAR_METHOD_STORE) {
        if (r.matched && !rar_copy_stored())
            return false;
    } else {
        // The window is only needed once something is decoded: stored-only calls skip it.
        if (!r.window) {
            r.window = rar_window_alloc();
            if (!r.window) {
                RAR_LOG("Can't allocate memory for decompression!");
                return false;
            }
        }
        // An entry in front of the requested one has no output to check; its size
        // alone does not fail it (nothing is allocated for it), running out of data does.
        r.entries_unpacked++;
        if (!rar_unpack(r.window) && !r.output_open) {
            log_crc_error();
            return false;
        }
    }

    if (r.sink_failed)
        return false;
    if (r.output_open) {
        // A short entry is no success even when the missing bytes happen to match.
        if (~r.output_crc != h.file_crc || *r.output_count != h.unp_size) {
            log_crc_error();
            return false;
        }
    }
    return true;
}

}  // namespace

bool rar_entry_size_plausible(const RarFileHeader& header, int64_t bytes_available)
{
    uint64_t packed = header.pack_size;
    if (bytes_available < 0)
        packed = 0;
    else if (packed > uint64_t(bytes_available))
        packed = uint64_t(bytes_available);
    if (header.method == RAR_METHOD_STORE)
        return header.unp_size <= packed;
    // The decoder may run a little past the data (zero bytes) before it gives up.
    return header.unp_size <= (packed + RAR_MAX_PHANTOM_BYTES + 8) * RAR_MAX_EXPANSION;
}

bool rar_deliver(const uint8_t* data, uint32_t size)
{
    RarReader& r = rar_reader;
    if (size == 0)
        return true;
    r.output_crc = crc32_update(r.output_crc, data, size);
    if (!r.sink.write(r.sink.context, data, size)) {
        r.sink_failed = true;
        return false;
    }
    *r.output_count += size;
    return true;
}

int rar_read_block(int type)
{
    RarReader& r = rar_reader;
    uint8_t raw[32] = {};
    size_t want = type == RAR_BLOCK_MAIN ? 13 : 32;
    size_t got = std::fread(raw, 1, want, r.archive);
    r.header_crc = crc32_update(0xFFFFFFFFu, raw + 2, want - 2);
    if (type == RAR_BLOCK_MAIN) {
        RarMainHeader& m = r.main_header;
        m.head_crc = le16(raw);
        m.head_type = raw[2];
        m.head_flags = le16(raw + 3);
        m.head_size = le16(raw + 5);
        m.reserved1 = le16(raw + 7);
        m.reserved2 = le32(raw + 9);
    } else {
        RarFileHeader& f = r.file_header;
        f.head_crc = le16(raw);
        f.head_type = raw[2];
        f.head_flags = le16(raw + 3);
        f.head_size = le16(raw + 5);
        f.pack_size = le32(raw + 7);
        f.unp_size = le32(raw + 11);
        f.host_os = raw[15];
        f.file_crc = le32(raw + 16);
        f.file_time = le32(raw + 20);
        f.unp_ver = raw[24];
        f.method = raw[25];
        f.name_size = le16(raw + 26);
        f.file_attr = le32(raw + 28);
    }
    return int(got);
}

int rar_read_signature()
{
    uint8_t signature[7];
    if (std::fread(signature, 1, 7, rar_reader.archive) != 7)
        return 0;
    if (std::memcmp(signature, "RE~^", 4) == 0) {
        RAR_LOG("Attention: format as OLD detected! Can't handel archive!");
        return 0;
    }
    if (std::memcmp(signature, rar_signature, 7) == 0 || std::memcmp(signature, "Mivelo!", 7) == 0)
        return rar_read_block(RAR_BLOCK_MAIN) == 13;
    RAR_LOG("unknown archive type (only plain RAR "
            "supported (normal and solid "
            "archives), SFX and Volumes "
            "are NOT supported!)");
    return 0;
}

int rar_next_file_header()
{
    RarReader& r = rar_reader;
    RarFileHeader saved = r.file_header;
    for (;;) {
        r.block_start = std::ftell(r.archive);
        int got = rar_read_block(RAR_BLOCK_FILE);
        if (got <= 0) {
            r.file_header = saved;
            archive_seek(r.block_start);
            return 0;
        }
        const RarFileHeader& h = r.file_header;
        if (h.head_size < 7)
            return 0;
        int64_t next = r.block_start + h.head_size + ((h.head_flags & RAR_LONG_BLOCK) ? int64_t(h.pack_size) : 0);
        if (next <= r.block_start || next > 0x7FFFFFFF)
            return 0;
        r.next_block = int32_t(next);
        r.stopped_type = h.head_type;
        if (h.head_type == RAR_BLOCK_SUB) {
            r.file_header = saved;
            archive_seek(r.block_start);
            return got;
        }
        if (h.head_type == RAR_BLOCK_FILE) {
            // A file header shorter than its fixed part is no entry.
            if (got < 32 || h.head_size < 32)
                return 0;
            break;
        }
        if (!archive_seek(r.next_block))
            return 0;
    }
    RarFileHeader& h = r.file_header;
    if (h.name_size > RAR_NAME_MAX)
        h.name_size = RAR_NAME_MAX;
    size_t got = std::fread(r.entry_name, 1, h.name_size, r.archive);
    r.entry_name[got] = 0;
    r.header_crc = crc32_update(r.header_crc, reinterpret_cast<const uint8_t*>(r.entry_name), got);
    if (uint16_t(~r.header_crc) != h.head_crc)
        RAR_LOG("file header broken");
    return int(32 + got);
}

int rar_names_equal(const char* a, const char* b)
{
    char left[512];
    char right[512];
    normalise_name(left, a);
    normalise_name(right, b);
    return std::strcmp(left, right);
}

int32_t rar_read_packed(uint8_t* buffer, uint32_t count)
{
    RarReader& r = rar_reader;
    uint32_t got = 0;
    if (count != 0) {
        if (!r.archive)
            return 0;
        uint32_t want = count < r.packed_left ? count : r.packed_left;
        got = uint32_t(std::fread(buffer, 1, want, r.archive));
        if (got < want && std::ferror(r.archive))
            return -1;
        r.packed_left -= got;
    }
    if (r.crypt_version == 0)
        return int32_t(got);
    if (r.crypt_version < 20) {
        RAR_LOG("Old Crypt() not supported!");
        return int32_t(got);
    }
    // Only whole blocks: a partial one at a truncated end stays as read.
    rar_cipher_decrypt_blocks(buffer, got);
    return int32_t(got);
}

int rar_copy_stored()
{
    RarReader& r = rar_reader;
    uint32_t left = r.file_header.unp_size;
    // Encrypted data come in whole 16-byte blocks: a size that ends inside one has
    // its last block read and decrypted whole, and only its first bytes passed on.
    uint32_t block = r.crypt_version >= 20 ? 16 : 1;
    uint8_t chunk[1u << 16];
    int result = 1;
    while (left > 0) {
        uint32_t want = left < sizeof chunk ? (left + block - 1) / block * block : uint32_t(sizeof chunk);
        int32_t got = rar_read_packed(chunk, want);
        if (got < 0) {
            RAR_LOG("Read error of stored file!");
            result = 0;
            break;
        }
        uint32_t take = uint32_t(got) < left ? uint32_t(got) : left;
        if (!rar_deliver(chunk, take)) {
            result = 0;
            break;
        }
        left -= take;
        // A short read is no error: the CRC check decides.
        if (uint32_t(got) < want)
            break;
    }
    if (block > 1)
        rar_wipe(chunk, sizeof chunk);
    return result;
}

int rar_extract_entry()
{
    RarReader& r = rar_reader;
    r.matched = false;
    r.archive = rar_open_archive(r.archive_path);
    if (!r.archive) {
        RAR_LOG("Error opening file.");
        return 0;
    }
    // Packed data come in 8 KiB pieces, which the stdio default turns into two read
    // calls each; with 64 KiB it is one call for eight.
    std::setvbuf(r.archive, r.archive_buffer, _IOFBF, sizeof r.archive_buffer);
    r.archive_size = std::fseek(r.archive, 0, SEEK_END) == 0 ? std::ftell(r.archive) : -1;
    if (r.archive_size < 0) {
        RAR_LOG("Not a regular file.");
        RAR_LOG("Error opening file.");
        close_archive();
        return 0;
    }
    std::rewind(r.archive);
    if (!rar_read_signature()) {
        RAR_LOG("Not a RAR file");
        close_archive();
        return 0;
    }
    // A main header claiming fewer than its 13 bytes is not followed backwards.
    if (r.main_header.head_size > 13)
        std::fseek(r.archive, r.main_header.head_size - 13, SEEK_CUR);
    int kept = rar_kept_lookup();
    if (kept != 2) {
        r.unpacker_untouched = true;
        close_archive();
        return kept;
    }
    rar_resume_begin();

    int result = 0;
    for (;;) {
        if (rar_next_file_header() <= 0)
            break;
        if (r.stopped_type == RAR_BLOCK_SUB) {
            RAR_LOG("Sorry, sub-headers not supported.");
            break;
        }
        rar_resume_note_header();
        r.matched = rar_is_wanted();
        if (r.matched && !open_output())
            break;
        if (!r.matched && (r.main_header.head_flags & RAR_MAIN_SOLID)) {
            rar_kept_begin_entry();
            bool ok = process_entry();
            rar_kept_end_entry(ok);
            if (!ok)
                break;
        } else if (r.matched && !process_entry()) {
            break;
        }
        if (r.matched) {
            result = 1;
            break;
        }
        if (!archive_seek(r.next_block))
            break;
    }
    close_archive();
    return result;
}

namespace {

// The request, the log lines around it and the clean-up, for both ways of delivery.
int run_extraction(uint32_t* out_size, const char* file_name, const char* archive_path, const char* password,
                   int64_t index = -1)
{
    RarLogState& log = rar_log_state;
    if (log.first_call) {
        log.first_call = false;
        rar_log_open(TUSSE_RAR_LOG_PATH);
    }
    crc32_init_table();
    if (!out_size)
        return 0;

    RarReader& r = rar_reader;
    bool request_fits = file_name && archive_path;
    if (request_fits) {
        request_fits = copy_request(r.wanted_name, sizeof r.wanted_name, file_name);
        request_fits = copy_request(r.archive_path, sizeof r.archive_path, archive_path) && request_fits;
    } else {
        r.wanted_name[0] = 0;
        r.archive_path[0] = 0;
    }
    r.wanted_index = index;
    r.password[0] = 0;
    if (password)
        request_fits = copy_request(r.password, sizeof r.password, password) && request_fits;
    r.output = nullptr;
    r.output_open = false;
    r.sink_failed = false;
    r.output_count = out_size;
    *out_size = 0;
    r.unpacked_before = false;
    r.resumed = false;
    r.from_kept = false;
    r.unpacker_untouched = false;
    r.keep_data = nullptr;

    char line[RAR_NAME_MAX + RAR_PATH_MAX + 64];
    // The precisions say what the arrays hold, so the line is known to fit.
    std::snprintf(line, sizeof line, "Extracting >%.*s< from archive >%.*s<", int(RAR_NAME_MAX), r.wanted_name,
                  int(RAR_PATH_MAX), r.archive_path);
    RAR_LOG(line);

    int result = request_fits ? rar_extract_entry() : 0;

    rar_resume_end(result);
    rar_wipe(r.password, sizeof r.password);
    close_archive();
    r.output_open = false;

    if (!result) {
        std::free(r.output);
        r.output = nullptr;
        *out_size = 0;
        std::snprintf(line, sizeof line,
                      "Error - couldn't extract "
                      ">%.*s<"
                      " and allocated "
                      "%u Bytes"
                      " of unused memory!",
                      int(RAR_NAME_MAX), r.wanted_name, *out_size);
        RAR_LOG(line);
    } else {
        std::snprintf(line, sizeof line, "Extracted %u Bytes.", *out_size);
        RAR_LOG(line);
    }
    return result;
}

}  // namespace

int rar_extract(uint8_t** out_data, uint32_t* out_size, const char* file_name, const char* archive_path,
                const char* password)
{
    if (!out_data) {
        run_extraction(nullptr, nullptr, nullptr, nullptr);
        return 0;
    }
    RarReader& r = rar_reader;
    r.output = nullptr;
    r.streaming = false;
    r.sink = {write_to_output, nullptr};
    int result = run_extraction(out_size, file_name, archive_path, password);
    *out_data = r.output;
    r.output = nullptr;
    return result;
}

int rar_extract_to(RarSink sink, uint32_t* out_size, const char* file_name, const char* archive_path,
                   const char* password)
{
    RarReader& r = rar_reader;
    r.streaming = true;
    r.sink = sink;
    if (!sink.write)
        out_size = nullptr;
    return run_extraction(out_size, file_name, archive_path, password);
}

int rar_extract_index_to(RarSink sink, uint32_t* out_size, uint32_t index, const char* archive_path,
                         const char* password)
{
    // The log names the entry by its place.
    char name[16];
    std::snprintf(name, sizeof name, "#%u", index);
    RarReader& r = rar_reader;
    r.streaming = true;
    r.sink = sink;
    if (!sink.write)
        out_size = nullptr;
    return run_extraction(out_size, name, archive_path, password, index);
}
