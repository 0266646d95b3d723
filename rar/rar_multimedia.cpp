// Multimedia blocks: each symbol is the error of a per-channel linear
// prediction whose five weights adapt every 32 bytes of that channel.
#include <bit>
#include <cstdlib>
#include <utility>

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

namespace {

// Odd indices lower a weight (down to -17), even ones raise it (up to 16); 0 keeps them.
// Without branches: which sum wins is noise, and a mispredicted branch on it every 32
// bytes of each channel cost more than these few operations.
void adapt_weight(int32_t* weights, uint32_t best)
{
    uint32_t index = best ? (best - 1) / 2 : 0;
    int32_t w = weights[index];
    int32_t step = (best & 1) ? -int32_t(w >= -16) : int32_t(w < 16);
    weights[index] = w + (best ? step : 0);
}

// The smallest sum, the lowest index on a tie (a later sum must be strictly smaller).
uint32_t smallest_sum(const uint32_t* s)
{
    uint32_t best = 0;
    uint32_t low = s[0];
    for (uint32_t i = 1; i < 11; i++) {
        bool less = s[i] < low;
        best = less ? i : best;
        low = less ? s[i] : low;
    }
    return best;
}

}  // namespace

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
    uint32_t best = smallest_sum(s);
    for (uint32_t i = 0; i < 11; i++)
        s[i] = 0;
    adapt_weight(p.weights, best);
}

uint8_t rar_decode_multimedia(uint32_t t)
{
    UnpackState& u = rar_unpack_state;
    ChannelPredictor& p = u.predictors[u.channel];
    uint8_t b = uint8_t(rar_predict(p, u.cross_delta) - t);
    rar_learn(p, u.cross_delta, uint8_t(t), b);
    return b;
}

// The same predictor for runs of bytes, in 16-bit vector lanes. Within 32 bytes an
// error sum grows by at most 32 * (1024 + 255) = 40928, so a lane holds it (read as
// unsigned) as long as it starts below 65536 - 40928; a weighted delta is at most
// 17 * 255 and four of them add up to less than 2^15. The bulk path checks that the
// state it takes over keeps within these bounds, which decoding itself never leaves.
namespace {

typedef int16_t Lanes __attribute__((vector_size(16)));
// Sums and products in unsigned lanes: their arithmetic wraps by definition, and a
// sum is read as unsigned anyway. Casts between these vectors keep the bits.
typedef uint16_t ULanes __attribute__((vector_size(16)));
typedef uint32_t Pairs __attribute__((vector_size(16)));

constexpr uint32_t max_term = 1024 + 255;  // |e| <= 1024, |delta| <= 255
constexpr uint32_t max_start_sum = 65535 - 32 * max_term;

// One channel in vector form. d holds (d1, -d1, d2, -d2, d3, -d3, d4, -d4), so one
// subtraction from the broadcast error gives the terms of sums 1..8. prev holds
// (pd, -pd, pd, -pd, 0, 0, 0, 0) for the channel's prev_delta pd; it is also the
// cross_delta of the byte that follows, whatever its channel, and against it the
// same subtraction gives sums 9, 10 (lanes 0, 1) and sum 0 (lane 4, from a zero).
struct VectorChannel {
    Lanes d;
    ULanes sums;        // sums 1..8
    ULanes cross_sums;  // sums 9, 10 in lanes 0, 1, sum 0 in lane 4
    Lanes prev;
    Lanes weights;     // (w1, 0, w2, 0, w3, 0, w4, 0)
    int32_t w[5];
    int32_t prev_byte;
    uint32_t byte_count;
};

// Per symbol t the broadcast error 8 * t (t as a signed byte), and per delta the
// (pd, -pd, pd, -pd, 0, 0, 0, 0) lanes: loads instead of shuffles.
struct LaneTables {
    alignas(16) int16_t error[256][8];
    alignas(16) int16_t delta[256][8];
    constexpr LaneTables() : error(), delta()
    {
        for (int i = 0; i < 256; i++) {
            int16_t v = int16_t(int8_t(uint8_t(i)));
            for (int k = 0; k < 8; k++)
                error[i][k] = int16_t(8 * v);
            for (int k = 0; k < 4; k++)
                delta[i][k] = k & 1 ? int16_t(-v) : v;
        }
    }
};
constexpr LaneTables lane_tables;

Lanes load_lanes(const int16_t* p)
{
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

Lanes delta_lanes(int32_t pd)
{
    return load_lanes(lane_tables.delta[uint8_t(pd)]);
}

Lanes weight_lanes(const int32_t* w)
{
    return Lanes{int16_t(w[0]), 0, int16_t(w[1]), 0, int16_t(w[2]), 0, int16_t(w[3]), 0};
}

bool in_range(int32_t v, int32_t low, int32_t high)
{
    return v >= low && v <= high;
}

bool fits_lanes(const ChannelPredictor& p)
{
    bool ok = in_range(p.prev_delta, -128, 127);
    for (int32_t d : p.deltas)
        ok = ok && in_range(d, -255, 255);
    for (int32_t w : p.weights)
        ok = ok && in_range(w, -17, 16);
    for (uint32_t s : p.error_sums)
        ok = ok && s <= max_start_sum;
    return ok;
}

VectorChannel to_vector(const ChannelPredictor& p)
{
    VectorChannel v;
    const int32_t* d = p.deltas;
    const uint32_t* s = p.error_sums;
    v.d = Lanes{int16_t(d[0]), int16_t(-d[0]), int16_t(d[1]), int16_t(-d[1]),
                int16_t(d[2]), int16_t(-d[2]), int16_t(d[3]), int16_t(-d[3])};
    v.sums = ULanes{uint16_t(s[1]), uint16_t(s[2]), uint16_t(s[3]), uint16_t(s[4]),
                    uint16_t(s[5]), uint16_t(s[6]), uint16_t(s[7]), uint16_t(s[8])};
    v.cross_sums = ULanes{uint16_t(s[9]), uint16_t(s[10]), 0, 0, uint16_t(s[0]), 0, 0, 0};
    v.prev = delta_lanes(p.prev_delta);
    for (int i = 0; i < 5; i++)
        v.w[i] = p.weights[i];
    v.weights = weight_lanes(v.w);
    v.prev_byte = p.prev_byte;
    v.byte_count = p.byte_count;
    return v;
}

void collect_sums(const VectorChannel& v, uint32_t* s)
{
    s[0] = v.cross_sums[4];
    for (int i = 0; i < 8; i++)
        s[1 + i] = v.sums[i];
    s[9] = v.cross_sums[0];
    s[10] = v.cross_sums[1];
}

void from_vector(const VectorChannel& v, ChannelPredictor& p)
{
    for (int i = 0; i < 4; i++)
        p.deltas[i] = v.d[2 * i];
    collect_sums(v, p.error_sums);
    for (int i = 0; i < 5; i++)
        p.weights[i] = v.w[i];
    p.prev_delta = v.prev[0];
    p.prev_byte = uint8_t(v.prev_byte);
    p.byte_count = v.byte_count;
}

// |x| of lanes that never hold -32768 (at most 1024 + 255 here).
ULanes lanes_abs(Lanes x)
{
    ULanes u = ULanes(x);
    return x < 0 ? -u : u;
}

// One byte of channel v: the prediction, the sums, the state for its next byte.
// `cross` and cross_delta are the lanes and value of the previous byte's delta.
inline uint8_t vector_step(VectorChannel& v, Lanes& cross, int32_t& cross_delta, uint32_t t)
{
    v.byte_count++;
    // d4 = d3, d3 = d2, d2 = pd - d1, d1 = pd: move the pairs up one place, negate
    // the first two lanes of what lands in pairs 0, 1 and add (pd, -pd, pd, -pd).
    Lanes moved = __builtin_shufflevector(v.d, Lanes{}, 8, 8, 0, 1, 2, 3, 4, 5);
    Lanes negate = {-1, -1, -1, -1, 0, 0, 0, 0};
    Lanes d = ((moved ^ negate) - negate) + v.prev;
    v.d = d;
    // w1 d1 + .. + w4 d4: the odd lanes of the weights are 0.
    // Read as four 32-bit lanes, each holds one product in its even 16-bit half (the
    // odd lanes are 0), so two 32-bit steps add them; that half of the total is the
    // 16-bit sum. The even half is the low one on a little-endian machine.
    Pairs p = Pairs(ULanes(d) * ULanes(v.weights));
    p += __builtin_shufflevector(p, p, 2, 3, 0, 1);
    p += __builtin_shufflevector(p, p, 1, 0, 3, 2);
    int16_t weighted = int16_t(std::endian::native == std::endian::little ? p[0] : p[0] >> 16);
    int32_t sum = 8 * v.prev_byte + weighted + v.w[4] * cross_delta;
    uint8_t b = uint8_t(uint8_t(sum >> 3) - t);

    Lanes e = load_lanes(lane_tables.error[t]);
    v.sums += lanes_abs(e - d);
    v.cross_sums += lanes_abs(e - cross);

    cross_delta = int8_t(uint8_t(b - v.prev_byte));
    cross = delta_lanes(cross_delta);
    v.prev = cross;
    v.prev_byte = b;
    if ((v.byte_count & 0x1F) == 0) [[unlikely]] {
        uint32_t s[11];
        collect_sums(v, s);
        v.sums = ULanes{};
        v.cross_sums = ULanes{};
        adapt_weight(v.w, smallest_sum(s));
        v.weights = weight_lanes(v.w);
    }
    return b;
}

// The bulk decoder for a fixed channel count, so that in whole rounds each step
// knows its channel and table.
template <uint32_t channels>
MultimediaRun decode_rounds(BitState b, uint8_t* out, uint32_t count)
{
    UnpackState& u = rar_unpack_state;
    // Locals: stores to `out` cannot touch them, so they stay in registers or near.
    VectorChannel v[channels];
    for (uint32_t c = 0; c < channels; c++)
        v[c] = to_vector(u.predictors[c]);
    int32_t cross_delta = u.cross_delta;
    Lanes cross = delta_lanes(cross_delta);
    const uint32_t in_end = u.in_end;
    uint32_t channel = u.channel < channels ? u.channel : 0;  // a table read keeps it so
    uint32_t n = 0;
    bool stop = false;
    bool table_switch = false;

    // One byte of channel c; sets `stop` when the run ends after it or at a table switch.
    auto step = [&](uint32_t c) {
        uint32_t s = rar_decode_symbol(b, u.channel_tables[c]);
        if (s == 256) {
            stop = table_switch = true;
            return;
        }
        out[n++] = vector_step(v[c], cross, cross_delta, s);
        channel = c + 1 == channels ? 0 : c + 1;
        // Refill only from bytes in the buffer; the caller handles the rest.
        if (n == count || (b.count < 15 && in_end - b.pos < 8)) {
            stop = true;
            return;
        }
        if (b.count < 15)
            rar_refill_bits_from_buffer(b);
    };
    while (!stop && channel != 0)
        step(channel);
    auto round = [&]<uint32_t... c>(std::integer_sequence<uint32_t, c...>) { (..., (stop ? void() : step(c))); };
    while (!stop)
        round(std::make_integer_sequence<uint32_t, channels>());

    for (uint32_t c = 0; c < channels; c++)
        from_vector(v[c], u.predictors[c]);
    u.cross_delta = cross_delta;
    u.channel = channel;
    return {b, n, table_switch};
}

}  // namespace

bool rar_multimedia_lanes = true;

MultimediaRun rar_decode_multimedia_run(BitState b, uint8_t* out, uint32_t count)
{
    UnpackState& u = rar_unpack_state;
    bool fits = rar_multimedia_lanes && in_range(u.cross_delta, -128, 127);
    for (uint32_t c = 0; c < u.channel_count; c++)
        fits = fits && fits_lanes(u.predictors[c]);
    if (!fits) {
        // Never from a real stream unless asked; the plain predictor takes one byte at a time.
        uint32_t s = rar_decode_symbol(b, u.channel_tables[u.channel]);
        if (s == 256)
            return {b, 0, true};
        out[0] = rar_decode_multimedia(s);
        if (++u.channel == u.channel_count)
            u.channel = 0;
        return {b, 1, false};
    }
    switch (u.channel_count) {
    case 1: return decode_rounds<1>(b, out, count);
    case 2: return decode_rounds<2>(b, out, count);
    case 3: return decode_rounds<3>(b, out, count);
    default: return decode_rounds<4>(b, out, count);
    }
}
