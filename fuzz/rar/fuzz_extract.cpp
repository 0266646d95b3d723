// Feeds the fuzz input to rar_extract as the archive's own bytes, served from
// memory. The seeds are archives whose entries are named a, b and c; c is asked
// for (the last, so solid archives decode the whole stream), with the password
// "fuzz" of the encrypted ones.
#include <cstdio>
#include <cstdlib>

#include "rar/rar.h"
#include "rar/rar_log.h"
#include "rar/rar_reader.h"

namespace {

const uint8_t* input_data;
size_t input_size;

FILE* open_input(const char*)
{
    // fmemopen refuses a zero-sized buffer; an empty archive is an empty file all the same.
    static char nothing;
    return input_size ? fmemopen(const_cast<uint8_t*>(input_data), input_size, "rb") : fmemopen(&nothing, 1, "r");
}

// One window for every run: a fresh 1 MiB block per run would cost the sanitizer's
// allocator an mmap and munmap each time. ASan still guards the array's edges.
uint8_t window[RAR_WINDOW_SIZE];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No log: opening it for every message would cost more than the extraction.
    rar_log_state.first_call = false;
    rar_log_state.log_enabled = false;
    rar_open_archive = open_input;
    rar_window_alloc = [] { return window; };
    rar_window_free = [](uint8_t*) {};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_data = data;
    input_size = size;
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t out_size = 1;
    int ok = rar_extract(&out, &out_size, "c", "fuzz input", "fuzz");
    // The contract on both outcomes: a buffer of out_size bytes, or null and 0.
    if (!ok && (out != nullptr || out_size != 0))
        std::abort();
    if (ok && out == nullptr)
        std::abort();
    std::free(out);
    return 0;
}
