// An Ogg Vorbis stream encoded into memory, block by block: stereo, variable
// bit rate. The soundtrack's encoder and the tests' made-up soundtracks share it.
#pragma once
#include <vorbis/codec.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct VorbisTag {
    const char* name;
    const char* value;
};

struct VorbisStream {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    std::vector<uint8_t> out;
};

// Sets the encoder up and writes the headers, which end a page of their own
// so that audio starts on a fresh page. False, with nothing to close, when
// the encoder refuses the settings.
bool vorbis_stream_open(VorbisStream& s, int rate, float quality, int serial, std::span<const VorbisTag> tags);
// `count` frames that `fill` writes into the left and right buffers, and the
// pages they complete; a count of 0 marks the end of the stream.
void vorbis_stream_write(VorbisStream& s, int count, const std::function<void(float* left, float* right)>& fill);
// The pages still held flushed and the encoder released: the stream's bytes.
std::vector<uint8_t> vorbis_stream_close(VorbisStream& s);

// One page's header and body appended to `out`.
void ogg_page_append(std::vector<uint8_t>& out, const ogg_page& page);
