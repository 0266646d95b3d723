// music_open and pcm_fill on arbitrary bytes: the archive reader is replaced
// by one that serves the input as the soundtrack, with the checksum of every
// page in it written afresh, so that a mutation inside a page reaches the
// decoder instead of making the page one that the reader skips. A bounded
// number of fills decode it, so a long stream costs no more than a short one.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

#include "music/music.h"
#include "rar/rar.h"

namespace {

const uint8_t* input;
size_t input_size;

// Pages one after another from the start, as far as they are well formed.
void checksums_write(uint8_t* data, size_t size) {
    for (size_t at = 0; size - at >= 27 && std::memcmp(data + at, "OggS", 4) == 0;) {
        const size_t header = 27 + size_t(data[at + 26]);
        if (size - at < header) return;
        size_t body = 0;
        for (size_t i = 27; i < header; ++i) body += data[at + i];
        if (size - at - header < body) return;
        ogg_page page{data + at, long(header), data + at + header, long(body)};
        ogg_page_checksum_set(&page);
        at += header + body;
    }
}

}  // namespace

int rar_extract(uint8_t** out_data, uint32_t* out_size, const char*, const char*, const char*) {
    // A fresh block of exactly the input's size, so reads past it are caught.
    *out_data = static_cast<uint8_t*>(std::malloc(input_size ? input_size : 1));
    std::memcpy(*out_data, input, input_size);
    checksums_write(*out_data, input_size);
    *out_size = static_cast<uint32_t>(input_size);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    input_size = size;
    if (music_open("doviror.ogg", 0.0f)) {
        // Two refills' worth: headers, the first audio packets and, for a
        // short stream, its end.
        static std::vector<uint8_t> pcm(35280);
        for (int fill = 0; fill < 2; ++fill) pcm_fill(pcm.data(), int(pcm.size()));
    }
    music_stop();
    return 0;
}
