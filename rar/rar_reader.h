// Archive structure: signature, main header, the block walk, name matching,
// stored entries and the entry's packed-data stream.
#pragma once
#include <cstdint>
#include <cstdio>

#include "rar/rar.h"
#include "rar/rar_cipher.h"

constexpr unsigned RAR_NAME_MAX = 259;
constexpr unsigned RAR_PATH_MAX = 255;
constexpr unsigned RAR_PASSWORD_MAX = 255;
constexpr uint32_t RAR_WINDOW_SIZE = 0x100000;
constexpr uint32_t RAR_WINDOW_MASK = RAR_WINDOW_SIZE - 1;

// Sizes in headers are untrusted: no entry extracted into memory may claim more than
// this. Streamed entries have no cap; their memory does not grow with their size.
constexpr uint32_t RAR_MAX_ENTRY_SIZE = 256u << 20;
// Every decoded symbol costs at least one bit and yields at most 260 bytes.
constexpr uint64_t RAR_MAX_EXPANSION = 8 * 260;

constexpr uint8_t RAR_BLOCK_MAIN = 0x73;
constexpr uint8_t RAR_BLOCK_FILE = 0x74;
constexpr uint8_t RAR_BLOCK_SUB = 0x77;

constexpr uint16_t RAR_MAIN_SOLID = 0x0008;
constexpr uint16_t RAR_FILE_ENCRYPTED = 0x0004;
constexpr uint16_t RAR_FILE_SOLID = 0x0010;
constexpr uint16_t RAR_LONG_BLOCK = 0x8000;
constexpr uint8_t RAR_METHOD_STORE = 0x30;

struct RarMainHeader {
    uint16_t head_crc;
    uint8_t head_type;
    uint16_t head_flags;
    uint16_t head_size;
    uint16_t reserved1;
    uint32_t reserved2;
};

struct RarFileHeader {
    uint16_t head_crc;
    uint8_t head_type;
    uint16_t head_flags;
    uint16_t head_size;
    uint32_t pack_size;
    uint32_t unp_size;
    uint8_t host_os;
    uint32_t file_crc;
    uint32_t file_time;
    uint8_t unp_ver;
    uint8_t method;
    uint16_t name_size;
    uint32_t file_attr;
};

// The archive file as the file system describes it; `known` is false when it could
// not be asked (an archive served from memory).
struct RarArchiveStamp {
    bool known;
    int64_t size;
    int64_t modified;  // file-system ticks
};

// What a successful call on a solid archive leaves for the next one: the unpacker
// (rar_unpack_state and the window) stands behind the entry it finished, as a fresh
// walk would leave it there. A later request on the same, unchanged archive with the
// same password, for an entry further on, goes on from there instead of decoding
// everything in front of it again.
struct RarResume {
    bool valid;
    char archive_path[RAR_PATH_MAX + 1];
    char password[RAR_PASSWORD_MAX + 1];
    RarArchiveStamp stamp;
    int64_t offset;        // the block behind the finished entry
    uint32_t headers_crc;  // of every file header in front of `offset`
    uint32_t entries_seen; // file headers in front of `offset`
    bool unpacked_before;
};

// Entries of a solid archive that a call decoded on its way to the one it was asked
// for (in memory: rar_extract, not a stream), each checked against its CRC, kept for
// later calls on the same, unchanged archive with the same password: a look-up of an
// earlier entry then takes its bytes instead of decoding the stream from the start
// again. Bounded in count and bytes.
// A large entry is not kept: it would leave no room for the many small ones after it.
constexpr uint32_t RAR_KEPT_MAX = 64;
constexpr uint64_t RAR_KEPT_BYTES = RAR_MAX_ENTRY_SIZE;
constexpr uint32_t RAR_KEPT_ENTRY_MAX = 16u << 20;

struct RarKeptEntry {
    uint32_t index;        // among the file entries
    uint32_t headers_crc;  // of the file headers up to and including its own
    uint8_t* data;
    uint32_t size;
};

struct RarKept {
    char archive_path[RAR_PATH_MAX + 1];
    char password[RAR_PASSWORD_MAX + 1];
    RarArchiveStamp stamp;
    RarKeptEntry entries[RAR_KEPT_MAX];
    uint32_t count;
    uint64_t bytes;
};

// The cipher's state straight after the key schedule, and the password it came from:
// every encrypted entry starts from it, and the schedule is costly.
struct RarKeySchedule {
    bool ready;
    char password[RAR_PASSWORD_MAX + 1];
    CipherState initial;
};

struct RarReader {
    char wanted_name[RAR_NAME_MAX + 1];
    int64_t wanted_index;   // the file entry asked for by its place, or -1: by name
    uint32_t entries_seen;  // file headers walked so far; the current one is the last
    char archive_path[RAR_PATH_MAX + 1];
    char password[RAR_PASSWORD_MAX + 1];
    FILE* archive;
    char archive_buffer[1 << 16];  // its stdio buffer: one archive is open at a time
    int64_t archive_size;
    RarMainHeader main_header;
    RarFileHeader file_header;
    char entry_name[RAR_NAME_MAX + 1];
    uint32_t header_crc;
    int64_t block_start;
    int32_t next_block;
    uint8_t stopped_type;  // head_type of the block that stopped the walk
    bool matched;
    bool unpacked_before;  // this call's window already holds a decoded entry
    bool streaming;          // the caller takes the bytes through `sink`; no output buffer
    RarSink sink;            // where the requested entry's bytes go (into `output` when not streaming)
    bool output_open;        // the current entry is the requested one and its bytes go to the sink
    bool sink_failed;
    uint8_t* output;
    uint32_t* output_count;  // the caller's size variable
    uint32_t output_crc;     // running CRC of what was delivered
    uint8_t* window;
    uint32_t packed_left;
    uint32_t crypt_version;
    int64_t bytes_left;      // unp_size goes up to 4 GiB - 1
    RarArchiveStamp stamp;   // of the archive this call opened
    uint32_t headers_crc;    // running CRC of the file headers walked, from the first
    uint32_t log_mark;       // rar_log_state.entries when the walk proper began
    bool resumed;            // this call went on from the kept state
    bool from_kept;          // this call delivered a kept entry
    bool unpacker_untouched; // this call decoded nothing (a kept entry, or an absent name)
    uint64_t entries_unpacked;  // entries run through the unpacker, over all calls
    uint8_t* keep_data;      // the entry in front being decoded is kept here, or null
    uint32_t keep_count;
    uint32_t keep_crc;
    RarResume resume;
    RarKept kept;
    RarKeySchedule key;
};
extern RarReader rar_reader;

// How the archive is opened and where the window comes from: fopen(path, "rb") and
// malloc/free, unless a harness (the fuzzer) serves bytes from memory and keeps one
// window for all calls.
extern FILE* (*rar_open_archive)(const char* path);
extern uint8_t* (*rar_window_alloc)();
extern void (*rar_window_free)(uint8_t* window);
// What the file system says of the archive at `path` (size, modification time);
// a harness serving bytes from memory describes them itself.
extern RarArchiveStamp (*rar_archive_stamp)(const char* path);

int rar_extract_entry();
int rar_read_signature();
int rar_read_block(int type);
int rar_next_file_header();
int rar_names_equal(const char* a, const char* b);
int rar_copy_stored();
int32_t rar_read_packed(uint8_t* buffer, uint32_t count);
// Passes bytes of the requested entry to the sink, summing them for the CRC check;
// false when the sink refused them.
bool rar_deliver(const uint8_t* data, uint32_t size);
// Whether unp_size can come out of the packed bytes the archive really holds.
bool rar_entry_size_plausible(const RarFileHeader& header, int64_t bytes_available);

// The cipher set up for rar_reader.password, from the kept schedule when it matches.
void rar_key_setup();
// After the main header: true with the archive positioned at the kept state's
// offset when the request may go on from there; false, at the first block with
// nothing kept, when it must start afresh.
bool rar_resume_begin();
// Adds the file header just read to headers_crc and counts it.
void rar_resume_note_header();
// Whether the file header just noted is the requested entry (by place or by name).
bool rar_is_wanted();
// At the end of a call: keeps the state after a success that can be continued,
// drops it (and the window) otherwise.
void rar_resume_end(int result);
void rar_resume_drop();
// In a solid archive, before anything is decoded, the headers alone: 0 when the
// wanted entry is not in the archive (nothing need be decoded for that), 1 when it
// was delivered from a kept entry, 2 to go on as usual from the first block.
int rar_kept_lookup();
// Around an entry in front of the wanted one: whether to keep its bytes, and after
// it was decoded (`ok`) whether they are kept.
void rar_kept_begin_entry();
void rar_kept_end_entry(bool ok);
// Bytes of the entry being kept, as the unpacker passes them on.
void rar_keep_bytes(const uint8_t* data, uint32_t size);
void rar_kept_drop();
void rar_window_release();
