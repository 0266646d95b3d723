// Multimedia blocks: each symbol is the error of a per-channel linear
// prediction whose five weights adapt every 32 bytes of that channel.
#include <cstdlib>

#include "rar/rar_unpack.h"

uint8_t rar_predict(ChannelPredictor& p, int32_t cross_delta)
{
    int32_t* w = p.weights;
    int32_t* d = p.deltas;
    p.byte_count++;
    d[3] = d[2];
    d[2] = d[1];
    d[1] = p.prev_delta - d[0];
    d[0] = p.prev_delta;
    int32_t sum = 8 * p.prev_byte + w[0] * d[0] + w[1] * d[1] + w[2] * d[2] + w[3] * d[3] + w[4] * cross_delta;
    return uint8_t(sum >> 3);
}

void rar_learn(ChannelPredictor& p, int32_t& cross_delta, uint8_t t, uint8_t b)
{
    const int32_t* d = p.deltas;
    // Sums 1..10 weigh the error against each delta and its negation.
    int32_t e = 8 * int32_t(int8_t(t));
    uint32_t* s = p.error_sums;
    s[0] += uint32_t(std::abs(e));
    s[1] += uint32_t(std::abs(e - d[0]));
    s[2] += uint32_t(std::abs(e + d[0]));
    s[3] += uint32_t(std::abs(e - d[1]));
    s[4] += uint32_t(std::abs(e + d[1]));
    s[5] += uint32_t(std::abs(e - d[2]));
    s[6] += uint32_t(std::abs(e + d[2]));
    s[7] += uint32_t(std::abs(e - d[3]));
    s[8] += uint32_t(std::abs(e + d[3]));
    s[9] += uint32_t(std::abs(e - cross_delta));
    s[10] += uint32_t(std::abs(e + cross_delta));

    p.prev_delta = int8_t(uint8_t(b - p.prev_byte));
    cross_delta = p.prev_delta;
    p.prev_byte = b;

    if ((p.byte_count & 0x1F) != 0)
        return;
    uint32_t best = 0;
    for (uint32_t i = 1; i < 11; i++)
        if (s[i] < s[best])
            best = i;
    for (uint32_t i = 0; i < 11; i++)
        s[i] = 0;
    // Odd indices lower a weight (down to -17), even ones raise it (up to 16).
    if (best > 0) {
        int32_t& weight = p.weights[(best - 1) / 2];
        if (best & 1) {
            if (weight >= -16)
                weight--;
        } else if (weight < 16) {
            weight++;
        }
    }
}

uint8_t rar_decode_multimedia(uint32_t t)
{
    UnpackState& u = rar_unpack_state;
    ChannelPredictor& p = u.predictors[u.channel];
    uint8_t b = uint8_t(rar_predict(p, u.cross_delta) - t);
    rar_learn(p, u.cross_delta, uint8_t(t), b);
    return b;
}
