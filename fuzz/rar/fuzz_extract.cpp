// Feeds the fuzz input to rar_extract as the archive's own bytes, served from
// memory, and then to rar_extract_to, which must deliver the same bytes in pieces,
// and decodes multimedia data both in vector lanes and byte by byte; entries kept
// on the way to c must equal fresh look-ups of them.
// The seeds are archives whose entries are named a, b and c; c is asked for (the
// last, so solid archives decode the whole stream), with the password "fuzz" of the
// encrypted ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "rar/rar.h"
#include "rar/rar_crc.h"
#include "rar/rar_log.h"
#include "rar/rar_reader.h"
#include "rar/rar_unpack.h"

namespace {

const uint8_t* input_data;
size_t input_size;

FILE* open_input(const char*)
{
    // fmemopen refuses a zero-sized buffer; an empty archive is an empty file all the same.
    static char nothing;
    return input_size ? fmemopen(const_cast<uint8_t*>(input_data), input_size, "rb") : fmemopen(&nothing, 1, "r");
}

// Each input is another archive under the same name: the reader must not go on
// from the state the previous input left.
uint64_t input_serial;

RarArchiveStamp input_stamp(const char*)
{
    return {true, int64_t(input_size), int64_t(input_serial)};
}

// One window for every run: a fresh 1 MiB block per run would cost the sanitizer's
// allocator an mmap and munmap each time. ASan still guards the array's edges.
uint8_t window[RAR_WINDOW_SIZE];

// What the stream delivered, summed rather than kept: a forged size may run far.
struct Summed {
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t count = 0;
};

bool sum(void* context, const uint8_t* data, uint32_t size)
{
    if (size == 0 || size > RAR_WINDOW_SIZE)
        std::abort();
    Summed& s = *static_cast<Summed*>(context);
    s.crc = crc32_update(s.crc, data, size);
    s.count += size;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No log: opening it for every message would cost more than the extraction.
    rar_log_state.first_call = false;
    rar_log_state.log_enabled = false;
    rar_open_archive = open_input;
    rar_window_alloc = [] { return window; };
    rar_window_free = [](uint8_t*) {};
    rar_archive_stamp = input_stamp;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_data = data;
    input_size = size;
    input_serial++;
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t out_size = 1;
    int ok = rar_extract(&out, &out_size, "c", "fuzz input", "fuzz");
    // The contract on both outcomes: a buffer of out_size bytes, or null and 0.
    if (!ok && (out != nullptr || out_size != 0))
        std::abort();
    if (ok && out == nullptr)
        std::abort();

    // The multimedia predictor's 16-bit lanes against the plain one, byte by byte: the
    // sanitizers do not look into vector arithmetic, so a lane that overflows shows
    // only as other bytes or another result.
    rar_multimedia_lanes = false;
    uint8_t* plain = nullptr;
    uint32_t plain_size = 0;
    int plain_ok = rar_extract(&plain, &plain_size, "c", "fuzz input", "fuzz");
    rar_multimedia_lanes = true;
    if (plain_ok != ok || plain_size != out_size || (ok && std::memcmp(plain, out, out_size) != 0))
        std::abort();
    std::free(plain);

    // Both ways agree, except that only the stream takes entries past the in-memory cap.
    Summed streamed;
    uint32_t streamed_size = 1;
    int streamed_ok = rar_extract_to({sum, &streamed}, &streamed_size, "c", "fuzz input", "fuzz");
    if (streamed_ok ? streamed.count != streamed_size : streamed_size != 0)
        std::abort();
    if (ok && (!streamed_ok || streamed_size != out_size || streamed.crc != crc32_update(0xFFFFFFFFu, out, out_size)))
        std::abort();
    if (!ok && streamed_ok && streamed_size <= RAR_MAX_ENTRY_SIZE)
        std::abort();

    // Going on from a look-up of "a" (or "b") gives what the fresh call gave.
    for (const char* first : {"a", "b"}) {
        uint8_t* ahead = nullptr;
        uint32_t ahead_size = 0;
        rar_extract(&ahead, &ahead_size, first, "fuzz input", "fuzz");
        std::free(ahead);
        uint8_t* again = nullptr;
        uint32_t again_size = 0;
        int again_ok = rar_extract(&again, &again_size, "c", "fuzz input", "fuzz");
        if (again_ok != ok || again_size != out_size || (ok && std::memcmp(again, out, out_size) != 0))
            std::abort();
        std::free(again);
    }
    std::free(out);

    // An entry the walk to c kept gives what a fresh look-up of it gives.
    for (const char* name : {"a", "b"}) {
        rar_resume_drop();
        rar_kept_drop();
        uint8_t* last = nullptr;
        uint32_t last_size = 0;
        rar_extract(&last, &last_size, "c", "fuzz input", "fuzz");
        std::free(last);
        uint8_t* kept = nullptr;
        uint32_t kept_size = 0;
        int kept_ok = rar_extract(&kept, &kept_size, name, "fuzz input", "fuzz");
        rar_resume_drop();
        rar_kept_drop();
        uint8_t* fresh = nullptr;
        uint32_t fresh_size = 0;
        int fresh_ok = rar_extract(&fresh, &fresh_size, name, "fuzz input", "fuzz");
        if (kept_ok != fresh_ok || kept_size != fresh_size || (kept_ok && std::memcmp(kept, fresh, kept_size) != 0))
            std::abort();
        std::free(kept);
        std::free(fresh);
    }
    return 0;
}
