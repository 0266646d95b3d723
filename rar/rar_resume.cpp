// Repeated look-ups in one archive: the key schedule made once per password, and a
// solid archive's decoder state carried from one call to the next. The show asks for
// its assets in archive order, so each look-up decodes only its own entry.
//
// Going on from the kept state gives what a fresh walk gives because that walk would
// pass the same headers, decode the same entries in front in the same way (the kept
// call did, without a message) and reach the kept offset in the same state; so the
// state is kept only when the archive is the same file with the same headers in
// front, the password is the same, and the wanted name is not among those headers.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "rar/rar_crc.h"
#include "rar/rar_log.h"
#include "rar/rar_reader.h"

RarArchiveStamp (*rar_archive_stamp)(const char* path) = [](const char* path) {
    std::error_code error;
    RarArchiveStamp stamp{};
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return stamp;
    auto modified = std::filesystem::last_write_time(path, error);
    if (error)
        return stamp;
    stamp.known = true;
    stamp.size = int64_t(size);
    stamp.modified = int64_t(modified.time_since_epoch().count());
    return stamp;
};

namespace {

RarArchiveStamp archive_stamp(const char* path)
{
    RarArchiveStamp stamp = rar_archive_stamp(path);
    // Also as the opened file sees itself: a path may name another file by now.
    stamp.known = stamp.known && stamp.size == rar_reader.archive_size;
    return stamp;
}

bool same_stamp(const RarArchiveStamp& a, const RarArchiveStamp& b)
{
    return a.known && b.known && a.size == b.size && a.modified == b.modified;
}

bool same_request(const RarResume& k)
{
    const RarReader& r = rar_reader;
    return (r.main_header.head_flags & RAR_MAIN_SOLID) && std::strcmp(k.archive_path, r.archive_path) == 0 &&
           std::strcmp(k.password, r.password) == 0 && same_stamp(k.stamp, r.stamp);
}

// Walks the headers in front of the kept offset without a message: true when they
// are the kept ones and none of them has the wanted name (the first of two equal
// names is the one delivered).
bool wanted_lies_ahead(int64_t first_block)
{
    RarReader& r = rar_reader;
    const RarResume& k = r.resume;
    RarLogState& log = rar_log_state;
    const bool log_enabled = log.log_enabled;
    log.log_enabled = false;
    bool ahead = true;
    int64_t position = first_block;
    while (ahead && position != k.offset) {
        ahead = position < k.offset && rar_next_file_header() > 0 && r.stopped_type == RAR_BLOCK_FILE;
        if (!ahead)
            break;
        rar_resume_note_header();
        ahead = !rar_is_wanted() &&
                std::fseek(r.archive, long(r.next_block), SEEK_SET) == 0;
        position = r.next_block;
    }
    log.log_enabled = log_enabled;
    return ahead && r.headers_crc == k.headers_crc;
}

}  // namespace

void rar_window_release()
{
    RarReader& r = rar_reader;
    if (r.window)
        rar_window_free(r.window);
    r.window = nullptr;
}

void rar_resume_drop()
{
    RarResume& k = rar_reader.resume;
    k.valid = false;
    rar_wipe(k.password, sizeof k.password);
    rar_window_release();
}

void rar_resume_note_header()
{
    RarReader& r = rar_reader;
    uint8_t crc[4];
    std::memcpy(crc, &r.header_crc, sizeof crc);
    r.headers_crc = crc32_update(r.headers_crc, crc, sizeof crc);
    r.entries_seen++;
}

bool rar_is_wanted()
{
    const RarReader& r = rar_reader;
    if (r.wanted_index >= 0)
        return r.entries_seen == uint64_t(r.wanted_index) + 1;
    return rar_names_equal(r.wanted_name, r.entry_name) == 0;
}

bool rar_resume_begin()
{
    RarReader& r = rar_reader;
    const int64_t first_block = std::ftell(r.archive);
    r.stamp = archive_stamp(r.archive_path);
    r.headers_crc = 0xFFFFFFFFu;
    r.entries_seen = 0;
    bool resumed = false;
    if (r.resume.valid && same_request(r.resume)) {
        const RarFileHeader header = r.file_header;
        resumed = wanted_lies_ahead(first_block);
        if (resumed) {
            r.unpacked_before = r.resume.unpacked_before;
        } else {
            // Afresh, as if nothing had been kept.
            r.file_header = header;
            r.headers_crc = 0xFFFFFFFFu;
            r.entries_seen = 0;
            std::fseek(r.archive, long(first_block), SEEK_SET);
        }
    }
    r.resumed = resumed;
    if (!resumed)
        rar_resume_drop();
    // Kept state can be continued only after a walk that said nothing: a fresh one
    // would say it again.
    r.log_mark = rar_log_state.entries;
    return resumed;
}

void rar_resume_end(int result)
{
    RarReader& r = rar_reader;
    RarResume& k = r.resume;
    // A call that decoded nothing leaves the unpacker where the state says it stands.
    if (r.unpacker_untouched)
        return;
    if (!result || !(r.main_header.head_flags & RAR_MAIN_SOLID) || !r.stamp.known ||
        rar_log_state.entries != r.log_mark) {
        rar_resume_drop();
        return;
    }
    k.valid = true;
    std::memcpy(k.archive_path, r.archive_path, sizeof k.archive_path);
    std::memcpy(k.password, r.password, sizeof k.password);
    k.stamp = r.stamp;
    k.offset = r.next_block;
    k.headers_crc = r.headers_crc;
    k.entries_seen = r.entries_seen;
    k.unpacked_before = r.unpacked_before;
}

void rar_key_setup()
{
    RarReader& r = rar_reader;
    RarKeySchedule& key = r.key;
    if (key.ready && std::strcmp(key.password, r.password) == 0) {
        rar_cipher_state = key.initial;
        return;
    }
    rar_cipher_init(r.password);
    key.initial = rar_cipher_state;
    rar_wipe(key.password, sizeof key.password);
    std::memcpy(key.password, r.password, sizeof key.password);
    key.ready = true;
}

namespace {

bool same_kept_archive(const RarKept& k)
{
    const RarReader& r = rar_reader;
    return std::strcmp(k.archive_path, r.archive_path) == 0 && std::strcmp(k.password, r.password) == 0 &&
           same_stamp(k.stamp, r.stamp);
}

// Hands the kept bytes over as this call's output (the kept record lets go of them).
int deliver_kept(RarKeptEntry& e)
{
    RarReader& r = rar_reader;
    *r.output_count = 0;
    r.output_crc = 0xFFFFFFFFu;
    r.output_open = true;
    r.from_kept = true;
    bool ok = true;
    if (r.streaming) {
        for (uint32_t at = 0; ok && at < e.size; at += RAR_WINDOW_SIZE)
            ok = rar_deliver(e.data + at, e.size - at < RAR_WINDOW_SIZE ? e.size - at : RAR_WINDOW_SIZE);
        std::free(e.data);
    } else {
        r.output = e.data;
        *r.output_count = e.size;
    }
    RarKept& k = r.kept;
    k.bytes -= e.size;
    e = k.entries[--k.count];
    return ok ? 1 : 0;
}

}  // namespace

void rar_kept_drop()
{
    RarKept& k = rar_reader.kept;
    for (uint32_t i = 0; i < k.count; i++) {
        rar_wipe(k.entries[i].data, k.entries[i].size);
        std::free(k.entries[i].data);
    }
    k.count = 0;
    k.bytes = 0;
    rar_wipe(k.password, sizeof k.password);
}

int rar_kept_lookup()
{
    RarReader& r = rar_reader;
    r.from_kept = false;
    if (!(r.main_header.head_flags & RAR_MAIN_SOLID))
        return 2;
    const int64_t first_block = std::ftell(r.archive);
    const RarFileHeader header = r.file_header;
    r.stamp = archive_stamp(r.archive_path);
    RarKept& k = r.kept;
    if (k.count && !same_kept_archive(k))
        rar_kept_drop();

    // The walk proper says what there is to say about these headers.
    RarLogState& log = rar_log_state;
    const bool log_enabled = log.log_enabled;
    log.log_enabled = false;
    r.headers_crc = 0xFFFFFFFFu;
    r.entries_seen = 0;
    bool found = false;
    bool ended = false;
    for (;;) {
        if (rar_next_file_header() <= 0) {
            ended = true;
            break;
        }
        if (r.stopped_type != RAR_BLOCK_FILE)
            break;
        rar_resume_note_header();
        found = rar_is_wanted();
        if (found || std::fseek(r.archive, long(r.next_block), SEEK_SET) != 0)
            break;
    }
    log.log_enabled = log_enabled;
    // Not there: the walk would decode every entry only to find nothing.
    if (ended && !found)
        return 0;
    if (found) {
        for (uint32_t i = 0; i < k.count; i++)
            if (k.entries[i].index + 1 == r.entries_seen && k.entries[i].headers_crc == r.headers_crc)
                return deliver_kept(k.entries[i]) ? 1 : 0;
    }
    r.file_header = header;
    std::fseek(r.archive, long(first_block), SEEK_SET);
    return 2;
}

void rar_kept_begin_entry()
{
    RarReader& r = rar_reader;
    const RarFileHeader& h = r.file_header;
    RarKept& k = r.kept;
    r.keep_data = nullptr;
    // A streamed extraction promises memory that does not grow with the archive.
    if (r.streaming || !r.stamp.known || h.method == RAR_METHOD_STORE || k.count == RAR_KEPT_MAX || h.unp_size > RAR_KEPT_ENTRY_MAX ||
        k.bytes + h.unp_size > RAR_KEPT_BYTES)
        return;
    if (k.count && !same_kept_archive(k))
        rar_kept_drop();
    for (uint32_t i = 0; i < k.count; i++)
        if (k.entries[i].index + 1 == r.entries_seen)
            return;
    int64_t available = r.archive_size - (r.block_start + h.head_size);
    if (!rar_entry_size_plausible(h, available))
        return;
    r.keep_data = static_cast<uint8_t*>(std::malloc(h.unp_size ? h.unp_size : 1));
    r.keep_count = 0;
    r.keep_crc = 0xFFFFFFFFu;
}

void rar_keep_bytes(const uint8_t* data, uint32_t size)
{
    RarReader& r = rar_reader;
    if (!r.keep_data || size == 0)
        return;
    // More than the header said: such an entry fails when asked for, so it is not kept.
    if (uint64_t(r.keep_count) + size > r.file_header.unp_size) {
        rar_wipe(r.keep_data, r.keep_count);
        std::free(r.keep_data);
        r.keep_data = nullptr;
        return;
    }
    std::memcpy(r.keep_data + r.keep_count, data, size);
    r.keep_count += size;
    r.keep_crc = crc32_update(r.keep_crc, data, size);
}

void rar_kept_end_entry(bool ok)
{
    RarReader& r = rar_reader;
    const RarFileHeader& h = r.file_header;
    RarKept& k = r.kept;
    if (!r.keep_data)
        return;
    // Only after a walk that said nothing: a fresh one would say it again.
    if (ok && r.keep_count == h.unp_size && ~r.keep_crc == h.file_crc && rar_log_state.entries == r.log_mark) {
        if (k.count == 0) {
            std::memcpy(k.archive_path, r.archive_path, sizeof k.archive_path);
            std::memcpy(k.password, r.password, sizeof k.password);
            k.stamp = r.stamp;
        }
        k.entries[k.count++] = {r.entries_seen - 1, r.headers_crc, r.keep_data, h.unp_size};
        k.bytes += h.unp_size;
    } else {
        rar_wipe(r.keep_data, r.keep_count);
        std::free(r.keep_data);
    }
    r.keep_data = nullptr;
}
