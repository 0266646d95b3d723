/*
 * Generates repeatable test data of an exact size in four kinds: prose, binary records, noise and
 * PCM sound. Each generator seeds its own Rng and shares no changing state, so calls do not affect
 * one another. Text and binary records append whole items until the size is reached and then cut
 * the last one short; the other two fill a buffer of the final size. Adding, removing or
 * reordering a draw changes the bytes that follow for the same seed.
 */
#include "tools/rarwrite/samples.h"

#include <cmath>
#include <cstring>

namespace {

// xorshift32: tiny, fast, the same everywhere.
struct Rng {
    uint32_t s;
    // A state of 0 would stay 0 through every shift and xor, so seed 0 is replaced by a constant.
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Gives 0 to n - 1; n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

const char* const kWords[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "it", "was", "for", "on", "are", "as", "with", "his",
    "they", "at", "be", "this", "from", "have", "or", "by", "one", "had", "not", "but", "what", "all", "were",
    "when", "we", "there", "can", "an", "your", "which", "their", "said", "if", "do", "will", "each", "about",
    "how", "up", "out", "them", "then", "she", "many", "some", "so", "these", "would", "other", "into", "has",
    "more", "her", "two", "like", "him", "see", "time", "could", "no", "make", "than", "first", "been", "its",
    "who", "now", "people", "my", "made", "over", "did", "down", "only", "way", "find", "use", "may", "water",
    "long", "little", "very", "after", "words", "called", "just", "where", "most", "know", "archive", "window",
    "distance", "picture", "sound", "table", "light", "between", "through", "evening", "northern", "harbour",
    "mountain", "question", "remember", "together", "something", "important", "different", "following"};
constexpr uint32_t kWordCount = sizeof kWords / sizeof kWords[0];

}  // namespace

std::vector<uint8_t> sample_text(size_t size, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 32);
    bool capital = true;
    while (out.size() < size) {
        // Zipf-like: low word indices are much more common, as in real prose.
        uint32_t r = rng.below(kWordCount);
        // Index i can come up only when r >= i. Word 0 is possible on every draw, the last word
        // only when r is at its maximum.
        const char* w = kWords[rng.below(r + 1)];
        size_t start = out.size();
        out.insert(out.end(), w, w + std::strlen(w));
        if (capital) out[start] = uint8_t(out[start] - 32 * (out[start] >= 'a' && out[start] <= 'z'));
        capital = false;
        uint32_t p = rng.below(100);
        // Of 100 values, 8 end the sentence and 6 add a comma. After a newline the separator below
        // is a second newline, which makes a blank line.
        if (p < 8) {
            out.push_back('.');
            capital = true;
            if (rng.below(6) == 0) out.push_back('\n');
        } else if (p < 14) {
            out.push_back(',');
        }
        out.push_back(out.back() == '\n' ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> sample_binary(size_t size, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 64);
    uint32_t id = 1000;
    while (out.size() < size) {
        // A little record: id, flags, a float-ish value, a short name.
        id += 1 + rng.below(3);
        uint32_t fields[4] = {id, rng.below(4) << 8, 0x3F800000u + (rng.below(256) << 12), rng.below(16)};
        // Shifting writes the low byte first on any host: 1001 becomes E9 03 00 00.
        for (uint32_t f : fields)
            for (int b = 0; b < 4; b++) out.push_back(uint8_t(f >> (8 * b)));
        const char* w = kWords[rng.below(kWordCount)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(0);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> sample_random(size_t size, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = uint8_t(rng.next() >> 24);
    return out;
}

// `channels` must be 1 to 4: the arrays have four slots, and with 0 the outer loop would not
// advance `i`.
std::vector<uint8_t> sample_audio(size_t size, int channels, uint32_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> out(size);
    double phase[4] = {}, step[4];
    for (int c = 0; c < 4; c++) step[c] = 2 * M_PI * (110.0 * (c + 2) + rng.below(50)) / 44100.0;
    size_t frame = 0;
    for (size_t i = 0; i + 1 < size; frame++) {
        for (int c = 0; c < channels && i + 1 < size; c++, i += 2) {
            double slow = std::sin(double(frame) * 2 * M_PI * 0.5 / 44100.0);
            // The peak is 9000 + 3000 + 200 = 12200, well within 16 bits.
            double v = 9000 * std::sin(phase[c]) + 3000 * slow * std::sin(3.01 * phase[c]) +
                       double(int32_t(rng.below(401)) - 200);
            phase[c] += step[c];
            int16_t s = int16_t(std::lround(v));
            out[i] = uint8_t(s);
            out[i + 1] = uint8_t(uint16_t(s) >> 8);
        }
    }
    return out;
}
