// Multimedia blocks. The decoder predicts each byte from its channel's recent deltas and
// the last delta of any channel, and adds the transmitted symbol; we run the very same
// predictor and send the difference, so the decoder lands on our bytes.
#include "tools/rarwrite/pack20.h"

namespace pack20 {

uint8_t audio_encode(ChannelPredictor& p, int32_t& cross_delta, uint8_t byte) {
    // The decoder gets byte = guess - symbol, so the symbol is the guess minus our byte.
    uint8_t symbol = uint8_t(rar_predict(p, cross_delta) - byte);
    rar_learn(p, cross_delta, symbol, byte);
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

std::vector<uint8_t> audio_loudest(size_t size, uint8_t start) {
    ChannelPredictor p{};
    int32_t cross = 0;
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) {
        uint8_t guess = rar_predict(p, cross);
        out[i] = uint8_t(guess + 128 + (i == 0 ? start : 0));
        rar_learn(p, cross, uint8_t(guess - out[i]), out[i]);
    }
    return out;
}

}  // namespace pack20
