// Entries to blocks to bytes. Each entry is cut into segments; each segment is coded
// as an LZ block or a multimedia block, whichever is smaller, and outside a solid
// archive the whole entry is stored instead when coding does not pay. In a solid
// archive the decoder runs on from entry to entry: a continuing entry opens with a
// table switch coded with the tables the previous entry ended in. A reader may decode
// one symbol behind an entry's last one (looking for a table switch) and fail when the
// data end inside it, so every entry ends with a symbol that is no switch, then zero
// bytes up to a 16-byte multiple, the same ending the cipher needs.
#include <algorithm>
#include <cstring>

#include "tools/rarwrite/pack20.h"

namespace pack20 {
namespace {

constexpr uint32_t kSegment = 256 * 1024;
constexpr uint32_t kProbe = 32 * 1024;

struct Packer {
    const RarWriteOptions* options = nullptr;
    LzParams params;
    // The decoder's state after the last compressed entry.
    LzState lz;
    AudioState audio;
    TableMemory memory;
    TableSet current;          // tables in force
    std::vector<uint8_t> history;  // the decoder's window contents, oldest first
    bool decoded_before = false;  // a compressed entry came before (solid)
};

struct Candidate {
    Block block;
    TableSet tables;
    uint64_t cost = 0;
    LzState lz;
    AudioState audio;
};

bool audio_allowed(const RarWriteOptions& o) {
    return o.choice == RarWriteChoice::multimedia || (o.choice == RarWriteChoice::smallest && o.multimedia);
}

// Codes one segment the cheapest allowed way, with the decoder state it leaves.
void plan_segment(const Packer& pk, MatchFinder* finder, std::span<const uint8_t> data, uint32_t begin,
                  uint32_t end, uint32_t history, bool switch_after, Candidate& best) {
    const RarWriteOptions& o = *pk.options;
    auto try_audio = [&](uint32_t to, int channels, Candidate& c) {
        c.lz = pk.lz;
        c.audio = pk.audio;
        audio_block(data.subspan(begin, to - begin), channels, c.audio, c.block);
        tables_for_block(c.block, switch_after, c.audio.channel, c.tables);
        c.cost = block_cost(c.block, c.tables);
    };
    auto try_lz = [&](uint32_t to, Candidate& c) {
        c.lz = pk.lz;
        c.audio = pk.audio;
        lz_parse(*finder, pk.params, history + begin, history + to, c.lz, c.block.tokens);
        tables_for_block(c.block, switch_after, pk.audio.channel, c.tables);
        c.cost = block_cost(c.block, c.tables);
    };
    best.cost = UINT64_MAX;
    if (audio_allowed(o)) {
        for (int channels = 1; channels <= 4; channels++) {
            Candidate c;
            try_audio(end, channels, c);
            if (c.cost < best.cost) best = std::move(c);
        }
    }
    if (o.choice == RarWriteChoice::multimedia) return;
    if (best.block.audio && end - begin > 2 * kProbe) {
        // Parsing is the slow part, and audio-like data rarely rewards it: a probe on
        // the segment's start decides whether the whole parse is worth its time.
        Candidate lz, audio;
        try_lz(begin + kProbe, lz);
        try_audio(begin + kProbe, best.block.channels, audio);
        if (audio.cost * 10 < lz.cost * 9) {
            match_finder_skip(*finder, history + end);
            return;
        }
    }
    Candidate c;
    try_lz(end, c);
    if (c.cost <= best.cost) best = std::move(c);
    else match_finder_skip(*finder, history + end);
}

void end_entry(BitWriter& w, const TableSet& tables, uint32_t channel) {
    emit_harmless(w, tables, channel);
    bits_flush(w);
    w.bytes.resize((w.bytes.size() + 15) & ~size_t(15), 0);
}

void pack_one(Packer& pk, size_t index, std::span<const uint8_t> data, bool more_follow,
              std::vector<PackedEntry>& out) {
    const RarWriteOptions& o = *pk.options;
    if (data.empty()) {
        // Stored. A reader that runs a solid stream by output positions loses its
        // place at an entry of no bytes: the stream starts afresh behind one.
        pk.decoded_before = false;
        return;
    }
    bool continues = o.solid && pk.decoded_before;

    if (!continues) {  // what the decoder's reset leaves
        pk.lz = LzState{};
        pk.audio = AudioState{};
        pk.memory = TableMemory{};
        pk.history.clear();
    }
    LzState lz_before = pk.lz;
    AudioState audio_before = pk.audio;

    std::vector<uint8_t> buffer(pk.history);
    buffer.insert(buffer.end(), data.begin(), data.end());
    uint32_t history = uint32_t(pk.history.size());
    MatchFinder* finder = o.choice == RarWriteChoice::multimedia ? nullptr : match_finder_new(buffer, history);

    BitWriter head;  // the first table read, behind a switch when the entry continues
    BitWriter body;
    TableMemory memory = pk.memory;
    TableSet current = pk.current;
    bool any_lz = false, any_audio = false;
    uint32_t size = uint32_t(data.size());
    for (uint32_t begin = 0; begin < size; begin += kSegment) {
        uint32_t end = std::min(size, begin + kSegment);
        bool switch_after = end < size || (o.solid && more_follow);
        Candidate c;
        plan_segment(pk, finder, data, begin, end, history, switch_after, c);
        if (begin > 0 || continues) emit_switch(begin > 0 ? body : head, current, pk.audio.channel);
        emit_tables(begin > 0 ? body : head, memory, c.tables);
        emit_block(body, c.block, c.tables);
        current = c.tables;
        pk.lz = c.lz;
        pk.audio = c.audio;
        (c.block.audio ? any_audio : any_lz) = true;
    }
    match_finder_free(finder);

    bits_append(head, body);
    end_entry(head, current, pk.audio.channel);
    // A solid stream stays compressed from end to end: readers that run the stream
    // across the entries take a stored entry among them for packed bytes.
    if (o.choice == RarWriteChoice::smallest && !o.solid && head.bytes.size() >= data.size()) {
        // Storing is smaller; the decoder will not see this entry at all.
        pk.lz = lz_before;
        pk.audio = audio_before;
        return;
    }

    PackedEntry& result = out[index];
    result.stored = false;
    result.continues = continues;
    result.coding = any_lz && any_audio ? RarWriteCoding::mixed
                    : any_audio        ? RarWriteCoding::multimedia
                                       : RarWriteCoding::lz;
    result.packed = std::move(head.bytes);
    pk.decoded_before = true;
    pk.memory = memory;
    pk.current = current;

    if (o.solid) {
        pk.history.insert(pk.history.end(), data.begin(), data.end());
        if (pk.history.size() > kWindowSize) pk.history.erase(pk.history.begin(), pk.history.end() - kWindowSize);
    }
}

}  // namespace

void pack_entries(std::span<const RarWriteEntry> entries, const RarWriteOptions& options,
                  std::vector<PackedEntry>& out) {
    out.assign(entries.size(), PackedEntry{});
    Packer pk;
    pk.options = &options;
    pk.params = lz_params(options.level);
    for (size_t i = 0; i < entries.size(); i++)
        pack_one(pk, i, entries[i].data, i + 1 < entries.size(), out);
}

}  // namespace pack20
