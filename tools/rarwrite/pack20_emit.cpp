// Bits, Huffman codes and table reads.
#include <algorithm>
#include <cstring>
#include <queue>

#include "tools/rarwrite/pack20.h"

namespace pack20 {

// Slot tables: counts of extra bits, and bases that follow from them.
int length_slot_bits(int slot) { return slot < 8 ? 0 : slot / 4 - 1; }
int dist_slot_bits(int slot) { return slot < 4 ? 0 : std::min(slot / 2 - 1, 16); }
int short_slot_bits(int slot) {
    static constexpr int bits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    return bits[slot];
}

namespace {

template <int N, int (*Bits)(int)>
struct SlotBases {
    uint32_t base[N + 1];
    constexpr SlotBases() : base{} {
        for (int i = 0; i < N; i++) base[i + 1] = base[i] + (1u << Bits(i));
    }
    int slot_of(uint32_t value) const {
        return int(std::upper_bound(base, base + N, value) - base) - 1;
    }
};

const SlotBases<28, length_slot_bits> length_bases;
const SlotBases<48, dist_slot_bits> dist_bases;
const SlotBases<8, short_slot_bits> short_bases;

}  // namespace

uint32_t length_slot_base(int slot) { return length_bases.base[slot]; }
uint32_t dist_slot_base(int slot) { return dist_bases.base[slot]; }
uint32_t short_slot_base(int slot) { return short_bases.base[slot]; }
int length_slot_of(uint32_t value) { return length_bases.slot_of(value); }
int dist_slot_of(uint32_t value) { return dist_bases.slot_of(value); }
int short_slot_of(uint32_t value) { return short_bases.slot_of(value); }

void bits_put(BitWriter& w, uint32_t value, int n) {
    w.acc = (w.acc << n) | (value & ((1u << n) - 1));
    w.count += n;
    while (w.count >= 8) {
        w.count -= 8;
        w.bytes.push_back(uint8_t(w.acc >> w.count));
    }
}

void bits_append(BitWriter& w, const BitWriter& tail) {
    for (uint8_t b : tail.bytes) bits_put(w, b, 8);
    if (tail.count) bits_put(w, uint32_t(tail.acc), tail.count);
}

void bits_flush(BitWriter& w) {
    if (w.count) bits_put(w, 0, 8 - w.count);
}

uint64_t bits_size(const BitWriter& w) { return uint64_t(w.bytes.size()) * 8 + w.count; }

// Plain Huffman by merging the two lightest nodes; when a code grows past max_length the
// frequencies are flattened (halved, kept non-zero) and the tree is built again.
void huffman_lengths(std::span<const uint32_t> freq, int max_length, std::span<uint8_t> lengths) {
    const size_t n = freq.size();
    std::fill(lengths.begin(), lengths.end(), 0);
    std::vector<uint64_t> weight(freq.begin(), freq.end());
    std::vector<int> parent(2 * n);
    for (;;) {
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        for (size_t i = 0; i < n; i++)
            if (weight[i]) heap.push({weight[i], int(i)});
        if (heap.empty()) return;
        if (heap.size() == 1) {
            lengths[heap.top().second] = 1;
            return;
        }
        int next = int(n);
        while (heap.size() > 1) {
            Node a = heap.top();
            heap.pop();
            Node b = heap.top();
            heap.pop();
            parent[a.second] = parent[b.second] = next;
            heap.push({a.first + b.first, next++});
        }
        int root = next - 1;
        std::vector<uint8_t> depth(next, 0);
        bool fits = true;
        for (int i = root - 1; i >= 0; i--) {
            if (i < int(n) && !weight[i]) continue;
            depth[i] = uint8_t(std::min(depth[parent[i]] + 1, 255));
            if (i < int(n) && depth[i] > max_length) fits = false;
        }
        if (fits) {
            for (size_t i = 0; i < n; i++) lengths[i] = weight[i] ? depth[i] : 0;
            return;
        }
        for (uint64_t& w : weight)
            if (w) w = (w >> 1) | 1;
    }
}

void huffman_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes) {
    int count[kMaxCodeLength + 1] = {};
    for (uint8_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    for (int l = 1; l <= kMaxCodeLength; l++) next[l + 1] = (next[l] + count[l]) << 1;
    for (size_t i = 0; i < lengths.size(); i++)
        codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
}

namespace {

// Sub-tables of a table set: (first entry, symbols).
struct Part {
    int first, count;
};

int parts_of(const TableSet& t, Part* parts) {
    if (t.audio) {
        for (int c = 0; c < t.channels; c++) parts[c] = {c * kAudioSymbols, kAudioSymbols};
        return t.channels;
    }
    parts[0] = {0, kMainSymbols};
    parts[1] = {kMainSymbols, kDistSymbols};
    parts[2] = {kMainSymbols + kDistSymbols, kRepSymbols};
    return 3;
}

// A decodable table needs two codes: a single code of length 1 leaves half the code
// space to the decoder's fallback. A table that is never used may stay empty.
void keep_two(uint32_t* freq, int count, bool used) {
    int nonzero = 0;
    for (int i = 0; i < count; i++) nonzero += freq[i] != 0;
    if (!used && nonzero == 0) return;
    for (int i = 0; i < count && nonzero < 2; i++)
        if (!freq[i]) freq[i] = 1, nonzero++;
}

void count_token(const Token& t, uint32_t* freq) {
    freq[t.sym]++;
    if (t.sym >= kSymMatch) freq[kMainSymbols + t.slot]++;
    else if (t.sym >= kSymRepeated && t.sym < kSymShort) freq[kMainSymbols + kDistSymbols + t.slot]++;
}

uint64_t token_extra_bits(const Token& t) {
    if (t.sym >= kSymMatch) return length_slot_bits(t.sym - kSymMatch) + dist_slot_bits(t.slot);
    if (t.sym >= kSymShort && t.sym < kSymNewTables) return short_slot_bits(t.sym - kSymShort);
    if (t.sym >= kSymRepeated && t.sym < kSymShort) return length_slot_bits(t.slot);
    return 0;
}

// Code-length symbols of a table read: (symbol, extra value).
struct LevelCode {
    uint8_t sym, extra;
};

void level_codes(const TableSet& t, const uint8_t* prev, std::vector<LevelCode>& out) {
    out.clear();
    const uint8_t* l = t.lengths;
    for (int i = 0; i < t.size;) {
        int run = 1;
        if (l[i] == 0) {
            while (i + run < t.size && l[i + run] == 0 && run < 138) run++;
            if (run >= 11) {
                out.push_back({18, uint8_t(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                out.push_back({17, uint8_t(run - 3)});
                i += run;
                continue;
            }
        }
        if (i > 0) {
            run = 0;
            while (i + run < t.size && l[i + run] == l[i - 1] && run < 6) run++;
            if (run >= 3) {
                out.push_back({16, uint8_t(run - 3)});
                i += run;
                continue;
            }
        }
        out.push_back({uint8_t((l[i] - (prev ? prev[i] : 0)) & 15), 0});
        i++;
    }
}

int level_extra_bits(int sym) { return sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0; }

struct LevelPlan {
    std::vector<LevelCode> codes;
    uint8_t lengths[kLevelSymbols];
    uint64_t bits;
};

void plan_levels(const TableSet& t, const uint8_t* prev, LevelPlan& plan) {
    level_codes(t, prev, plan.codes);
    uint32_t freq[kLevelSymbols] = {};
    for (const LevelCode& c : plan.codes) freq[c.sym]++;
    keep_two(freq, kLevelSymbols, true);
    huffman_lengths(freq, kMaxCodeLength, plan.lengths);
    plan.bits = 2 + (t.audio ? 2 : 0) + 4 * kLevelSymbols;
    for (const LevelCode& c : plan.codes) plan.bits += plan.lengths[c.sym] + level_extra_bits(c.sym);
}

}  // namespace

void tables_for_block(const Block& block, bool switch_after, uint32_t end_channel, TableSet& out) {
    out = TableSet{};
    out.audio = block.audio;
    out.channels = block.audio ? block.channels : 1;
    out.size = block.audio ? kAudioSymbols * block.channels : kLzTableSize;
    uint32_t freq[kAllTables] = {};
    if (block.audio) {
        for (size_t i = 0; i < block.deltas.size(); i++)
            freq[((block.first_channel + i) % block.channels) * kAudioSymbols + block.deltas[i]]++;
        if (switch_after) freq[end_channel * kAudioSymbols + kAudioNewTables]++;
    } else {
        for (const Token& t : block.tokens) count_token(t, freq);
        if (switch_after) freq[kSymNewTables]++;
    }
    Part parts[4];
    int n = parts_of(out, parts);
    for (int p = 0; p < n; p++) {
        // Main and channel tables are always decodable: the decoder peeks one symbol
        // behind an entry's end with them.
        bool always = block.audio || p == 0;
        keep_two(freq + parts[p].first, parts[p].count, always);
        huffman_lengths({freq + parts[p].first, size_t(parts[p].count)}, kMaxCodeLength,
                        {out.lengths + parts[p].first, size_t(parts[p].count)});
        huffman_codes({out.lengths + parts[p].first, size_t(parts[p].count)},
                      {out.codes + parts[p].first, size_t(parts[p].count)});
    }
}

uint64_t block_cost(const Block& block, const TableSet& t) {
    LevelPlan plan;
    plan_levels(t, nullptr, plan);
    uint64_t bits = plan.bits;
    if (block.audio) {
        for (size_t i = 0; i < block.deltas.size(); i++)
            bits += t.lengths[((block.first_channel + i) % block.channels) * kAudioSymbols + block.deltas[i]];
        return bits;
    }
    for (const Token& tok : block.tokens) {
        bits += t.lengths[tok.sym] + token_extra_bits(tok);
        if (tok.sym >= kSymMatch) bits += t.lengths[kMainSymbols + tok.slot];
        else if (tok.sym >= kSymRepeated && tok.sym < kSymShort) bits += t.lengths[kMainSymbols + kDistSymbols + tok.slot];
    }
    return bits;
}

namespace {

int switch_index(const TableSet& t, uint32_t channel) {
    return t.audio ? int(channel) * kAudioSymbols + kAudioNewTables : kSymNewTables;
}

// The symbol emit_harmless writes; -1 when there is none.
int harmless_index(const TableSet& t, uint32_t channel) {
    int first = t.audio ? int(channel) * kAudioSymbols : 0;
    int count = t.audio ? kAudioSymbols : kMainSymbols;
    int avoid = switch_index(t, channel);
    for (int s = first; s < first + count; s++)
        if (s != avoid && t.lengths[s]) return s;
    return -1;
}

// The table read emit_tables writes: deltas when they are smaller.
const LevelPlan& table_plan(const TableSet& t, const TableMemory& memory, LevelPlan& plain, LevelPlan& delta,
                            bool& use_delta) {
    plan_levels(t, nullptr, plain);
    use_delta = false;
    // Deltas need every previous length the new set is compared with.
    if (t.size <= memory.known) {
        plan_levels(t, memory.prev, delta);
        use_delta = delta.bits < plain.bits;
    }
    return use_delta ? delta : plain;
}

}  // namespace

uint64_t block_stream_bits(const Block& block, const TableSet& t, const TableMemory& memory, bool switch_after,
                           bool ends_entry, uint32_t end_channel) {
    LevelPlan plain, delta;
    bool use_delta;
    const uint64_t header = table_plan(t, memory, plain, delta, use_delta).bits;
    uint64_t bits = block_cost(block, t) - plain.bits + header;
    if (switch_after) bits += t.lengths[switch_index(t, end_channel)];
    if (int s = ends_entry ? harmless_index(t, end_channel) : -1; s >= 0) bits += t.lengths[s];
    return bits;
}

void emit_tables(BitWriter& w, TableMemory& memory, const TableSet& t) {
    LevelPlan plain, delta;
    bool use_delta;
    const LevelPlan& plan = table_plan(t, memory, plain, delta, use_delta);
    bits_put(w, t.audio ? 1 : 0, 1);
    bits_put(w, use_delta ? 1 : 0, 1);
    if (t.audio) bits_put(w, uint32_t(t.channels - 1), 2);
    for (int i = 0; i < kLevelSymbols; i++) bits_put(w, plan.lengths[i], 4);
    uint16_t codes[kLevelSymbols];
    huffman_codes(plan.lengths, codes);
    for (const LevelCode& c : plan.codes) {
        bits_put(w, codes[c.sym], plan.lengths[c.sym]);
        if (int extra = level_extra_bits(c.sym)) bits_put(w, c.extra, extra);
    }
    std::memcpy(memory.prev, t.lengths, size_t(t.size));
    memory.known = t.size;
}

void emit_block(BitWriter& w, const Block& block, const TableSet& t) {
    if (block.audio) {
        for (size_t i = 0; i < block.deltas.size(); i++) {
            int s = int((block.first_channel + i) % block.channels) * kAudioSymbols + block.deltas[i];
            bits_put(w, t.codes[s], t.lengths[s]);
        }
        return;
    }
    constexpr int kRep = kMainSymbols + kDistSymbols;
    for (const Token& tok : block.tokens) {
        bits_put(w, t.codes[tok.sym], t.lengths[tok.sym]);
        if (tok.sym >= kSymMatch) {
            bits_put(w, tok.extra, length_slot_bits(tok.sym - kSymMatch));
            bits_put(w, t.codes[kMainSymbols + tok.slot], t.lengths[kMainSymbols + tok.slot]);
            bits_put(w, tok.dist_extra, dist_slot_bits(tok.slot));
        } else if (tok.sym >= kSymShort && tok.sym < kSymNewTables) {
            bits_put(w, tok.extra, short_slot_bits(tok.sym - kSymShort));
        } else if (tok.sym >= kSymRepeated && tok.sym < kSymShort) {
            bits_put(w, t.codes[kRep + tok.slot], t.lengths[kRep + tok.slot]);
            bits_put(w, tok.extra, length_slot_bits(tok.slot));
        }
    }
}

void emit_switch(BitWriter& w, const TableSet& t, uint32_t channel) {
    int s = switch_index(t, channel);
    bits_put(w, t.codes[s], t.lengths[s]);
}

void emit_harmless(BitWriter& w, const TableSet& t, uint32_t channel) {
    if (int s = harmless_index(t, channel); s >= 0) bits_put(w, t.codes[s], t.lengths[s]);
}

}  // namespace pack20
