// Multimedia blocks. The decoder predicts each byte from its channel's recent deltas and
// the last delta of any channel, and adds the transmitted symbol; we run the very same
// predictor and send the difference, so the decoder lands on our bytes.
#include <cstdlib>

#include "tools/rarwrite/pack20.h"

namespace pack20 {

uint8_t audio_encode(ChannelPredictor& p, int32_t& cross_delta, uint8_t byte) {
    int32_t* w = p.weights;
    int32_t* d = p.deltas;
    p.byte_count++;
    d[3] = d[2];
    d[2] = d[1];
    d[1] = p.prev_delta - d[0];
    d[0] = p.prev_delta;
    int32_t guess = 8 * p.prev_byte + w[0] * d[0] + w[1] * d[1] + w[2] * d[2] + w[3] * d[3] + w[4] * cross_delta;
    uint8_t predicted = uint8_t((guess >> 3) & 0xFF);
    uint8_t symbol = uint8_t(predicted - byte);

    // Score every weight nudge on this byte's error; the best one wins every 32 bytes.
    int32_t e = 8 * int32_t(int8_t(symbol));
    const int32_t terms[5] = {d[0], d[1], d[2], d[3], cross_delta};
    p.error_sums[0] += uint32_t(std::abs(e));
    for (int i = 0; i < 5; i++) {
        p.error_sums[1 + 2 * i] += uint32_t(std::abs(e - terms[i]));
        p.error_sums[2 + 2 * i] += uint32_t(std::abs(e + terms[i]));
    }
    p.prev_delta = int8_t(uint8_t(byte - p.prev_byte));
    cross_delta = p.prev_delta;
    p.prev_byte = byte;

    if (p.byte_count % 32 == 0) {
        int best = 0;
        for (int i = 1; i < 11; i++)
            if (p.error_sums[i] < p.error_sums[best]) best = i;
        for (uint32_t& s : p.error_sums) s = 0;
        if (best > 0) {
            int32_t& weight = w[(best - 1) / 2];
            if (best % 2 == 1 && weight >= -16) weight--;
            if (best % 2 == 0 && weight < 16) weight++;
        }
    }
    return symbol;
}

void audio_block(std::span<const uint8_t> data, int channels, AudioState& state, Block& out) {
    out.audio = true;
    out.channels = channels;
    // A table read moves the decoder back to channel 0 when it has fewer channels now.
    if (state.channel >= uint32_t(channels)) state.channel = 0;
    out.first_channel = state.channel;
    out.deltas.resize(data.size());
    uint32_t c = state.channel;
    for (size_t i = 0; i < data.size(); i++) {
        out.deltas[i] = audio_encode(state.channels[c], state.cross_delta, data[i]);
        if (++c == uint32_t(channels)) c = 0;
    }
    state.channel = c;
}

}  // namespace pack20
