// Match finding (hash chains over the 1 MiB window) and the LZ parse. Matches are chosen
// by an estimate of the bits they save; the symbol for a chosen match is whichever the
// decoder's distance cache allows (repeat last, repeated distance, short, full).
#include <algorithm>
#include <cstring>

#include "tools/rarwrite/pack20.h"

namespace pack20 {

struct MatchFinder {
    const uint8_t* buf = nullptr;
    uint32_t size = 0;
    std::vector<uint32_t> head;   // hash of 4 bytes -> last position + 1
    std::vector<uint32_t> chain;  // position & window mask -> previous position + 1 with that hash
    std::vector<uint32_t> triple; // hash of 3 bytes -> last position + 1
    std::vector<uint32_t> pair;   // 2 bytes -> last position + 1
    uint32_t inserted = 0;        // positions below this are in the chains
};

namespace {

// Chains hash four bytes: with three, audio and other noisy data fill them with
// candidates that cost a cache miss each and rarely pay. Three-byte matches, which only
// pay near by, come from the last position of their hash alone.
constexpr int kHashBits = 18;
constexpr int kTripleBits = 16;
constexpr uint32_t kMaxMatch = 260;  // 255 + 3, lengthened by two at long distances
constexpr int kLiteralBits = 6;      // a literal once Huffman-coded, roughly (text: 5-6 bits)

uint32_t hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - kTripleBits);
}

void insert_upto(MatchFinder& f, uint32_t end) {
    uint32_t last = f.size >= 4 ? f.size - 3 : 0;  // a hash needs four bytes
    end = std::min(end, last);
    for (uint32_t p = f.inserted; p < end; p++) {
        uint32_t h = hash4(f.buf + p);
        f.chain[p & kMaxDistance] = f.head[h];
        f.head[h] = p + 1;
        f.triple[hash3(f.buf + p)] = p + 1;
        f.pair[uint32_t(f.buf[p]) << 8 | f.buf[p + 1]] = p + 1;
    }
    f.inserted = std::max(f.inserted, end);
}

uint32_t match_length(const uint8_t* a, const uint8_t* b, uint32_t max) {
    uint32_t n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < max && a[n] == b[n]) n++;
    return n;
}

// Lengths grow by one at distances 0x101 (repeated distances only), 0x2000 and 0x40000:
// short matches that far away do not pay.
uint32_t rep_bonus(uint32_t dist) { return (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000); }
uint32_t match_bonus(uint32_t dist) { return (dist >= 0x2000) + (dist >= 0x40000); }

int recent_slot(const LzState& s, uint32_t dist) {
    for (int k = 0; k < 4; k++)
        if (s.recent[(s.recent_index - 1 - k) & 3] == dist) return k;
    return -1;
}

// The decoder's view of a match, as a token; false when no symbol can say it.
bool make_token(const LzState& s, uint32_t len, uint32_t dist, Token& t) {
    t = Token{};
    if (len == s.prev_length && dist == s.prev_dist) {
        t.sym = kSymRepeatLast;
        return true;
    }
    int k = recent_slot(s, dist);
    if (k >= 0 && len >= 2 + rep_bonus(dist) && len <= 257 + rep_bonus(dist)) {
        uint32_t v = len - 2 - rep_bonus(dist);
        t.sym = uint16_t(kSymRepeated + k);
        t.slot = uint8_t(length_slot_of(v));
        t.extra = v - length_slot_base(t.slot);
        return true;
    }
    if (len == 2) {
        if (dist > 256) return false;
        int slot = short_slot_of(dist - 1);
        t.sym = uint16_t(kSymShort + slot);
        t.extra = dist - 1 - short_slot_base(slot);
        return true;
    }
    if (len < 3 + match_bonus(dist) || len > 258 + match_bonus(dist)) return false;
    uint32_t v = len - 3 - match_bonus(dist);
    int lslot = length_slot_of(v);
    t.sym = uint16_t(kSymMatch + lslot);
    t.extra = v - length_slot_base(lslot);
    t.slot = uint8_t(dist_slot_of(dist - 1));
    t.dist_extra = dist - 1 - dist_slot_base(t.slot);
    return true;
}

// Estimated bits of a token: a main symbol of ~7 bits, a slot symbol of ~5, extra bits.
int token_bits(const Token& t) {
    if (t.sym == kSymRepeatLast) return 5;
    if (t.sym < kSymShort) return 7 + length_slot_bits(t.slot);
    if (t.sym < kSymNewTables) return 7 + short_slot_bits(t.sym - kSymShort);
    return 8 + length_slot_bits(t.sym - kSymMatch) + 5 + dist_slot_bits(t.slot);
}

void record_match(LzState& s, uint32_t len, uint32_t dist) {
    s.prev_dist = dist;
    s.prev_length = len;
    s.recent[s.recent_index & 3] = dist;
    s.recent_index++;
}

struct Choice {
    uint32_t len = 0, dist = 0;
    int gain = 0;  // bits saved against literals
};

void consider(const LzState& s, uint32_t len, uint32_t dist, Choice& best) {
    Token t;
    // A length the symbols cannot say may still be said one byte shorter.
    while (len >= 2 && !make_token(s, len, dist, t)) {
        if (len > 258) len = 258 + match_bonus(dist);
        else len--;
        if (len < 2) return;
    }
    if (len < 2) return;
    int gain = int(len) * kLiteralBits - token_bits(t);
    if (gain > best.gain) best = {len, dist, gain};
}

Choice best_match(MatchFinder& f, const LzParams& params, int chain, const LzState& s, uint32_t p, uint32_t end) {
    Choice best;
    const uint8_t* here = f.buf + p;
    uint32_t max = std::min(kMaxMatch, end - p);
    if (max < 2) return best;
    if (s.prev_length && s.prev_dist <= p && s.prev_length <= max &&
        match_length(here, here - s.prev_dist, s.prev_length) == s.prev_length)
        consider(s, s.prev_length, s.prev_dist, best);
    for (int k = 0; k < 4; k++) {
        uint32_t d = s.recent[(s.recent_index - 1 - k) & 3];
        if (d && d <= p && d <= kMaxDistance) consider(s, match_length(here, here - d, max), d, best);
    }
    if (params.short2) {
        uint32_t q = f.pair[uint32_t(here[0]) << 8 | here[1]];
        if (q && q - 1 < p && p - (q - 1) <= 256) consider(s, 2, p - (q - 1), best);
    }
    if (max < 3) return best;
    uint32_t q = f.triple[hash3(here)];
    if (q && q - 1 < p && p - (q - 1) < 0x2000) consider(s, match_length(here, f.buf + q - 1, max), p - (q - 1), best);
    if (max < 4) return best;
    uint32_t cand = f.head[hash4(here)];
    uint32_t longest = best.len;
    // A good match in hand makes a long search unlikely to pay.
    if (longest >= 32) chain /= 4;
    for (int depth = chain; cand && depth > 0; depth--) {
        uint32_t c = cand - 1;
        if (c < p && p - c > kMaxDistance) break;
        // Positions at or past p are there when a stretch is parsed again after a probe.
        if (c < p && longest < max && here[longest] == f.buf[c + longest]) {
            uint32_t len = match_length(here, f.buf + c, max);
            if (len > longest) {
                consider(s, len, p - c, best);
                longest = len;
                if (len >= uint32_t(params.nice) || len == max) break;
            }
        }
        uint32_t next = f.chain[c & kMaxDistance];
        if (next >= cand) break;  // the ring has moved on: older links are gone
        cand = next;
    }
    return best;
}

}  // namespace

LzParams lz_params(int level) {
    switch (level) {
    case 1: return {4, 16, false, false};
    case 2: return {8, 32, true, true};
    case 3: return {24, 64, true, true};
    case 4: return {48, 128, true, true};
    default: return {128, 260, true, true};
    }
}

int lz_parses(int level, LzParams* params) {
    params[0] = lz_params(level);
    if (level < 5) return 1;
    params[1] = lz_params(3);
    params[2] = lz_params(1);
    return 3;
}

MatchFinder* match_finder_new(std::span<const uint8_t> buffer, uint32_t history) {
    MatchFinder* f = new MatchFinder;
    f->buf = buffer.data();
    f->size = uint32_t(buffer.size());
    f->head.assign(size_t(1) << kHashBits, 0);
    f->chain.assign(kWindowSize, 0);
    f->triple.assign(size_t(1) << kTripleBits, 0);
    f->pair.assign(65536, 0);
    insert_upto(*f, history);
    return f;
}

void match_finder_free(MatchFinder* finder) { delete finder; }

void match_finder_skip(MatchFinder& finder, uint32_t end) { insert_upto(finder, end); }

void lz_parse(MatchFinder& f, const LzParams& params, uint32_t begin, uint32_t end, LzState& state,
              std::vector<Token>& out) {
    insert_upto(f, begin);
    uint32_t p = begin;
    Choice pending;  // a match found one position ahead while deciding lazily
    bool have_pending = false;
    while (p < end) {
        Choice here = have_pending ? pending : best_match(f, params, params.chain, state, p, end);
        have_pending = false;
        insert_upto(f, p + 1);
        if (here.len && params.lazy && here.len < std::min(32u, uint32_t(params.nice)) && p + 1 < end) {
            Choice next = best_match(f, params, params.chain / 2, state, p + 1, end);
            if (next.gain > here.gain + 1) {
                here = Choice{};
                pending = next;
                have_pending = true;
            }
        }
        if (!here.len) {
            out.push_back(Token{f.buf[p], 0, 0, 0, 0});
            p++;
            continue;
        }
        Token t;
        make_token(state, here.len, here.dist, t);
        out.push_back(t);
        record_match(state, here.len, here.dist);
        p += here.len;
        insert_upto(f, p);
    }
}

}  // namespace pack20
