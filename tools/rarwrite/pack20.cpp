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

void skip_all(const Packer& pk, MatchFinder** finders, uint32_t end) {
    for (int k = 0; k < pk.parses; k++) match_finder_skip(*finders[k], end);
}

// Codes one segment the cheapest allowed way, with the decoder state it leaves. Each
// of the level's parses has its own match finder, so each sees the segment afresh.
void plan_segment(const Packer& pk, MatchFinder** finders, std::span<const uint8_t> data, uint32_t begin,
                  uint32_t end, uint32_t history, bool switch_after, Candidate& best) {
    const RarWriteOptions& o = *pk.options;
    auto try_audio = [&](uint32_t to, int channels, Candidate& c) {
        c.lz = pk.lz;
        c.audio = pk.audio;
        audio_block(data.subspan(begin, to - begin), channels, c.audio, c.block);
        tables_for_block(c.block, switch_after, c.audio.channel, c.tables);
        c.cost = block_cost(c.block, c.tables);
    };
    auto try_lz = [&](uint32_t to, Candidate& c, int parse) {
        c.lz = pk.lz;
        c.audio = pk.audio;
        lz_parse(*finders[parse], pk.params[parse], history + begin, history + to, c.lz, c.block.tokens);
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
        try_lz(begin + kProbe, lz, 0);
        try_audio(begin + kProbe, best.block.channels, audio);
        if (audio.cost * 10 < lz.cost * 9) {
            skip_all(pk, finders, history + end);
            return;
        }
    }
    Candidate c;
    try_lz(end, c, 0);
    // Of several parses the one that takes the fewest bits where it stands.
    const bool ends_entry = pk.done + end == pk.size;
    uint64_t smallest = 0;
    for (int k = 1; k < pk.parses; k++) {
        if (k == 1) smallest = block_stream_bits(c.block, c.tables, pk.memory, switch_after, ends_entry, c.audio.channel);
        Candidate other;
        try_lz(end, other, k);
        const uint64_t bits =
            block_stream_bits(other.block, other.tables, pk.memory, switch_after, ends_entry, other.audio.channel);
        if (bits < smallest) {
            smallest = bits;
            c = std::move(other);
        }
    }
    if (c.cost <= best.cost) best = std::move(c);
    else skip_all(pk, finders, history + end);
}

}  // namespace

void packer_init(Packer& pk, const RarWriteOptions& options) {
    pk = Packer{};
    pk.options = &options;
    pk.parses = lz_parses(options.level, pk.params);
}

bool pack_begin(Packer& pk, uint64_t size, bool more_follow) {
    if (size == 0) {
        // Stored. A reader that runs a solid stream by output positions loses its
        // place at an entry of no bytes: the stream starts afresh behind one.
        pk.decoded_before = false;
        return false;
    }
    pk.continues = pk.options->solid && pk.decoded_before;
    if (!pk.continues) {  // what the decoder's reset leaves
        pk.lz = LzState{};
        pk.audio = AudioState{};
        pk.memory = TableMemory{};
        pk.history.clear();
    }
    pk.lz_before = pk.lz;
    pk.audio_before = pk.audio;
    pk.memory_before = pk.memory;
    pk.current_before = pk.current;
    pk.decoded_before_entry = pk.decoded_before;
    pk.size = size;
    pk.done = 0;
    pk.more_follow = more_follow;
    pk.any_lz = pk.any_audio = false;
    return true;
}

void pack_slice(Packer& pk, std::span<const uint8_t> data, BitWriter& w) {
    const RarWriteOptions& o = *pk.options;
    std::vector<uint8_t> buffer(pk.history);
    buffer.insert(buffer.end(), data.begin(), data.end());
    uint32_t history = uint32_t(pk.history.size());
    MatchFinder* finders[kMaxParses] = {};
    if (o.choice != RarWriteChoice::multimedia)
        for (int k = 0; k < pk.parses; k++) finders[k] = match_finder_new(buffer, history);

    uint32_t size = uint32_t(data.size());
    for (uint32_t begin = 0; begin < size; begin += kSegment) {
        uint32_t end = std::min(size, begin + kSegment);
        bool switch_after = pk.done + end < pk.size || (o.solid && pk.more_follow);
        Candidate c;
        plan_segment(pk, finders, data, begin, end, history, switch_after, c);
        // The first table read of a continuing entry comes behind a switch coded with
        // the tables the previous entry ended in.
        if (pk.done + begin > 0 || pk.continues) emit_switch(w, pk.current, pk.audio.channel);
        emit_tables(w, pk.memory, c.tables);
        emit_block(w, c.block, c.tables);
        pk.current = c.tables;
        pk.lz = c.lz;
        pk.audio = c.audio;
        (c.block.audio ? pk.any_audio : pk.any_lz) = true;
    }
    for (MatchFinder* finder : finders)
        if (finder) match_finder_free(finder);
    pk.done += size;

    // The next slice, or a continuing entry, matches into these bytes.
    if (data.size() >= kWindowSize) {
        pk.history.assign(data.end() - kWindowSize, data.end());
    } else {
        pk.history.insert(pk.history.end(), data.begin(), data.end());
        if (pk.history.size() > kWindowSize) pk.history.erase(pk.history.begin(), pk.history.end() - kWindowSize);
    }
}

RarWriteCoding pack_end(Packer& pk, BitWriter& w) {
    emit_harmless(w, pk.current, pk.audio.channel);
    bits_flush(w);
    pk.decoded_before = true;
    return pk.any_lz && pk.any_audio ? RarWriteCoding::mixed
           : pk.any_audio            ? RarWriteCoding::multimedia
                                     : RarWriteCoding::lz;
}

void pack_discard(Packer& pk) {
    pk.lz = pk.lz_before;
    pk.audio = pk.audio_before;
    pk.memory = pk.memory_before;
    pk.current = pk.current_before;
    pk.decoded_before = pk.decoded_before_entry;
}

}  // namespace pack20
