/*
 * Turns samples into Ogg bytes through libvorbis and libogg: analysis blocks become packets,
 * packets become pages, and the pages collect in the stream's own vector. A stream is opened,
 * written any number of times, ended by one write of 0 frames, then closed.
 */
#include "tools/content/vorbis_stream.h"

#include <vorbis/vorbisenc.h>

#include <utility>

void ogg_page_append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

bool vorbis_stream_open(VorbisStream& s, int rate, float quality, int serial, std::span<const VorbisTag> tags) {
    s.out.clear();
    vorbis_info_init(&s.info);
    if (vorbis_encode_init_vbr(&s.info, 2, rate, quality) != 0) {
        // Only the info has been set up by now, so nothing else needs releasing.
        vorbis_info_clear(&s.info);
        return false;
    }
    vorbis_comment_init(&s.comment);
    for (const VorbisTag& tag : tags)
        vorbis_comment_add_tag(&s.comment, tag.name, tag.value);
    vorbis_analysis_init(&s.dsp, &s.info);
    vorbis_block_init(&s.dsp, &s.block);
    ogg_stream_init(&s.stream, serial);

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&s.dsp, &s.comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&s.stream, &header);
    ogg_stream_packetin(&s.stream, &header_comment);
    ogg_stream_packetin(&s.stream, &header_code);
    ogg_page page;
    // Flush emits a page even when it is not full; pageout could hold the headers back and mix
    // them with audio.
    while (ogg_stream_flush(&s.stream, &page) != 0)
        ogg_page_append(s.out, page);
    return true;
}

void vorbis_stream_write(VorbisStream& s, int count, const std::function<void(float* left, float* right)>& fill) {
    if (count > 0) {
        float** buffer = vorbis_analysis_buffer(&s.dsp, count);
        fill(buffer[0], buffer[1]);
    }
    vorbis_analysis_wrote(&s.dsp, count);
    ogg_page page;
    ogg_packet packet;
    // The encoder looks ahead, so one write may yield no block or several.
    while (vorbis_analysis_blockout(&s.dsp, &s.block) == 1) {
        // No packet is taken here, because the bitrate layer hands them out below.
        vorbis_analysis(&s.block, nullptr);
        vorbis_bitrate_addblock(&s.block);
        while (vorbis_bitrate_flushpacket(&s.dsp, &packet) == 1) {
            ogg_stream_packetin(&s.stream, &packet);
            while (ogg_stream_pageout(&s.stream, &page) != 0)
                ogg_page_append(s.out, page);
        }
    }
}

std::vector<uint8_t> vorbis_stream_close(VorbisStream& s) {
    ogg_page page;
    while (ogg_stream_flush(&s.stream, &page) != 0)
        ogg_page_append(s.out, page);
    ogg_stream_clear(&s.stream);
    // Reverse of the set-up order: the dsp state still points at the info, so the info goes last.
    vorbis_block_clear(&s.block);
    vorbis_dsp_clear(&s.dsp);
    vorbis_comment_clear(&s.comment);
    vorbis_info_clear(&s.info);
    return std::move(s.out);
}
