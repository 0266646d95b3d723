/*
 * Feeds an interleaved stereo mix to the stream encoder in blocks of at most 4096 frames,
 * splitting left from right, and returns the finished file's bytes.
 */
#include "tools/content/vorbis.h"

#include <algorithm>

#include "tools/content/vorbis_stream.h"

namespace {

// Fixed, so that two builds write the same bytes.
constexpr int kSerialNumber = 0x7e55e;
constexpr uint32_t kBlock = 4096;

}  // namespace

std::vector<uint8_t> vorbis_encode(const Bus& bus, float quality) {
    const VorbisTag tags[] = {{"TITLE", "doviror"}, {"ARTIST", "Tussebanden"}};
    VorbisStream stream;
    if (!vorbis_stream_open(stream, kSampleRate, quality, kSerialNumber, tags))
        return {};
    for (uint32_t done = 0; done < bus.frames;) {
        uint32_t count = std::min(kBlock, bus.frames - done);
        // Two floats per frame, so frame 4096 starts at sample 8192; the cast comes first so a
        // 64-bit size_t does the doubling.
        const float* in = bus.samples.data() + 2 * static_cast<size_t>(done);
        vorbis_stream_write(stream, static_cast<int>(count), [&](float* left, float* right) {
            for (uint32_t i = 0; i < count; ++i) {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
        });
        done += count;
    }
    // With a count of 0 the empty fill is not called.
    vorbis_stream_write(stream, 0, {});  // end of stream
    return vorbis_stream_close(stream);
}
