/*
 * Makes, alters and decodes small Vorbis files in memory, and sets up a temporary folder holding
 * one as its soundtrack. test_ogg_encode writes tones, test_ogg_setup_edit repacks a file around a
 * changed setup header, and test_ogg_decode runs vorbisfile over the bytes through the Reader
 * callbacks. SoundtrackFolder changes the working directory of the whole process for as long as it
 * lives, so nested ones must end in reverse order.
 */
#include "tests/support/test_ogg.h"

#include <unistd.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tools/content/vorbis_stream.h"

namespace {

constexpr int rate = 44100;

// Borrows the bytes, which must outlive it. at stays within 0 and their size, so the subtraction
// in read_cb cannot wrap.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

size_t read_cb(void* to, size_t size, size_t count, void* source) {
    auto* r = static_cast<Reader*>(source);
    const size_t n = std::min(size * count, r->bytes->size() - r->at);
    std::memcpy(to, r->bytes->data() + r->at, n);
    r->at += n;
    // Counts whole items as fread does; 0 tells vorbisfile that the data has ended.
    return size ? n / size : 0;
}

int seek_cb(void* source, ogg_int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(r->at) : int64_t(r->bytes->size());
    const int64_t to = base + offset;
    // Landing exactly on the size is allowed, as seeking to the end is how the length is found.
    if (to < 0 || to > int64_t(r->bytes->size())) return -1;
    r->at = size_t(to);
    return 0;
}

long tell_cb(void* source) { return long(static_cast<Reader*>(source)->at); }

}  // namespace

std::vector<uint8_t> test_ogg_encode(double seconds) {
    VorbisStream stream;
    if (!vorbis_stream_open(stream, rate, 0.3f, 1, {})) throw std::runtime_error("vorbis_encode_init_vbr");
    const long total = long(seconds * rate);
    constexpr long chunk = 4096;
    for (long done = 0; done <= total; done += chunk) {
        const long n = std::min(chunk, total - done);
        // 0 marks the end.
        vorbis_stream_write(stream, int(std::max(n, 0L)), [&](float* left, float* right) {
            for (long i = 0; i < n; ++i) {
                // Time counts from the start of the file, so the tones run on unbroken between
                // chunks: the second begins at 4096 / 44100, about 0.093 s.
                const double t = double(done + i) / rate;
                // The amplitudes add up to 0.65 at most here and 0.45 on the right, so neither
                // channel clips.
                left[i] = float(0.45 * std::cos(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 277 * t));
                right[i] = float(0.35 * std::cos(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 5 * t));
            }
        });
        if (n <= 0) break;
    }
    return vorbis_stream_close(stream);
}

std::vector<uint8_t> test_ogg_setup_edit(const std::vector<uint8_t>& ogg,
                                         const std::function<void(std::vector<uint8_t>& setup)>& edit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes in at once, so the page loop never has to feed in more.
    char* buffer = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    ogg_stream_state in, out;
    bool started = false;
    ogg_stream_init(&out, 1);
    std::vector<uint8_t> result;
    ogg_page page;
    ogg_packet packet;
    for (int number = 0; ogg_sync_pageout(&sync, &page) == 1;) {
        // The input stream needs the first page's serial number, as libogg refuses pages of
        // another serial.
        if (!started) ogg_stream_init(&in, ogg_page_serialno(&page));
        started = true;
        ogg_stream_pagein(&in, &page);
        while (ogg_stream_packetout(&in, &packet) == 1) {
            std::vector<uint8_t> bytes(packet.packet, packet.packet + packet.bytes);
            // A Vorbis stream opens with identification, comment and setup headers, so packet 2 is
            // the setup.
            if (number == 2) edit(bytes);
            // Copying the packet keeps its granule position and its start and end marks; only the
            // data and length change. libogg copies the bytes in and computes new page checksums,
            // so an edit of another length still gives well-formed pages.
            ogg_packet changed = packet;
            changed.packet = bytes.data();
            changed.bytes = long(bytes.size());
            ogg_stream_packetin(&out, &changed);
            // The headers on pages of their own, as the encoder puts them.
            if (number++ == 2)
                while (ogg_stream_flush(&out, &page)) ogg_page_append(result, page);
            while (ogg_stream_pageout(&out, &page)) ogg_page_append(result, page);
        }
    }
    while (ogg_stream_flush(&out, &page)) ogg_page_append(result, page);
    // Without a page, in was never initialised and must not be cleared.
    if (started) ogg_stream_clear(&in);
    ogg_stream_clear(&out);
    ogg_sync_clear(&sync);
    return result;
}

std::vector<uint8_t> test_ogg_decode(const std::vector<uint8_t>& ogg, double offset) {
    Reader reader{&ogg, 0};
    OggVorbis_File file;
    // No close callback: the bytes stay the caller's.
    const ov_callbacks callbacks = {read_cb, seek_cb, nullptr, tell_cb};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) < 0) throw std::runtime_error("ov_open_callbacks");
    if (offset != 0.0) ov_time_seek(&file, offset);
    std::vector<uint8_t> pcm;
    char block[8192];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 16-bit, signed samples, which come interleaved by channel. One
        // call may return less than a block.
        const long got = ov_read(&file, block, sizeof block, 0, 2, 1, &section);
        if (got == 0) break;
        if (got < 0) throw std::runtime_error("ov_read");
        pcm.insert(pcm.end(), block, block + got);
    }
    ov_clear(&file);
    return pcm;
}

SoundtrackFolder::SoundtrackFolder(const char* name, const std::vector<uint8_t>& bytes)
    : previous_(std::filesystem::current_path()) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/tusse-music-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "data");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // folder is entered.
    std::ofstream(folder_ / "data" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::current_path(folder_);
}

SoundtrackFolder::~SoundtrackFolder() {
    // Leaves the folder before removing it. The error code keeps a failed removal from throwing
    // out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
