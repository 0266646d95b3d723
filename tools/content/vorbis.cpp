/*
 * Encodes a stereo bus as an Ogg Vorbis file in memory. Samples go to the encoder in blocks; after
 * each block, drain moves finished packets into the Ogg stream and full pages into the output. The
 * three header packets must go in before any audio, and the end must be signalled before the last
 * drain.
 */
#include "tools/content/vorbis.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace {

// Fixed, so that two builds write the same bytes.
constexpr int kSerialNumber = 0x7e55e;
constexpr uint32_t kBlock = 4096;

void append_page(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> vorbis_encode(const Bus& bus, float quality) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    // A refused setup, such as an unsupported quality, returns an empty vector, which is how the
    // caller can tell.
    if (vorbis_encode_init_vbr(&info, 2, kSampleRate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "doviror");
    vorbis_comment_add_tag(&comment, "ARTIST", "Tussebanden");

    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&stream, kSerialNumber);

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // The headers end a page of their own, so that audio starts on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

    // The encoder may hold samples back until it has enough for a block, so one write can yield no
    // packet or several. pageout gives up only full pages; the flush at the end collects the rest.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) append_page(out, page);
            }
        }
    };
    for (uint32_t done = 0; done < bus.frames;) {
        uint32_t count = std::min(kBlock, bus.frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        // The bus is interleaved, while the encoder wants one array per channel.
        const float* in = bus.samples.data() + 2 * static_cast<size_t>(done);
        for (uint32_t i = 0; i < count; ++i) {
            buffer[0][i] = in[2 * i];
            buffer[1][i] = in[2 * i + 1];
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        done += count;
        drain();
    }
    // Writing 0 frames makes the encoder finish its held samples and mark the last packet, so
    // drain must run once more.
    vorbis_analysis_wrote(&dsp, 0);  // end of stream
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

    // Cleared in reverse order of setup: the block uses dsp, and dsp uses info, so info goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
