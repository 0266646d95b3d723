// The 2.0 method's encoder, split over small files:
//   pack20.cpp        entries, blocks, solid streams, the choice of coding
//   pack20_lz.cpp     match finder and LZ parse (mirrors the decoder's distance cache)
//   pack20_audio.cpp  multimedia blocks (runs the decoder's predictor forwards)
//   pack20_emit.cpp   bit writer, Huffman codes, table sets and their deltas, symbols
// Everything here mirrors what the unpacker in rar/ keeps, because the stream only
// says "do what you did before" (repeat distances, delta tables, solid continuation).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "rar/rar_unpack.h"
#include "tools/rarwrite/rarwrite.h"

namespace pack20 {

constexpr uint32_t kWindowSize = RAR_WINDOW_SIZE;
constexpr uint32_t kMaxDistance = RAR_WINDOW_MASK;  // no distance may reach further back

// Alphabets, as the decoder's tables. The main table: literals 0..255, 256 repeat last
// match, 257..260 repeated distance 1..4 back, 261..268 length-2 match at a short
// distance, 269 new tables, 270..297 match with a length slot (then a distance slot).
constexpr int kMainSymbols = RAR_MAIN_SYMBOLS;
constexpr int kDistSymbols = RAR_DIST_SYMBOLS;
constexpr int kRepSymbols = RAR_REP_SYMBOLS;
constexpr int kLevelSymbols = RAR_LENGTH_CODE_SYMBOLS;  // 0..15 values, 16..18 runs
constexpr int kAudioSymbols = RAR_CHANNEL_SYMBOLS;      // deltas 0..255, 256 new tables
constexpr int kLzTableSize = RAR_LZ_TABLE_SET;
constexpr int kAllTables = RAR_TABLE_SET;  // the decoder keeps this many previous lengths
constexpr int kMaxCodeLength = 15;

constexpr int kSymRepeatLast = 256;
constexpr int kSymRepeated = 257;
constexpr int kSymShort = 261;
constexpr int kSymNewTables = 269;
constexpr int kSymMatch = 270;
constexpr int kAudioNewTables = 256;

// Extra-bit counts of the slots; every base follows as base[i+1] = base[i] + 2^bits[i].
int length_slot_bits(int slot);    // 28 slots, values 0..255
int dist_slot_bits(int slot);      // 48 slots, values 0..0xFFFFF
int short_slot_bits(int slot);     // 8 slots, values 0..255
uint32_t length_slot_base(int slot);
uint32_t dist_slot_base(int slot);
uint32_t short_slot_base(int slot);
int length_slot_of(uint32_t value);
int dist_slot_of(uint32_t value);
int short_slot_of(uint32_t value);

// One main-table symbol with what follows it in the stream.
struct Token {
    uint16_t sym;
    uint8_t slot;         // rep-table slot (257..260) or distance slot (270..297)
    uint8_t unused = 0;
    uint32_t extra;       // length extra bits (257..260, 270..297) or short distance bits (261..268)
    uint32_t dist_extra;  // distance extra bits (270..297)
};

// The decoder's match memory.
struct LzState {
    uint32_t recent[4] = {};
    uint32_t recent_index = 0;
    uint32_t prev_dist = 0;
    uint32_t prev_length = 0;
};

// The decoder's multimedia state; the predictor record is the decoder's own.
struct AudioState {
    ChannelPredictor channels[4] = {};
    int32_t cross_delta = 0;
    uint32_t channel = 0;  // channel of the next multimedia byte
};

struct Block {
    bool audio = false;
    int channels = 1;               // audio: 1..4
    uint32_t first_channel = 0;     // audio: channel of the block's first byte
    std::vector<Token> tokens;      // LZ
    std::vector<uint8_t> deltas;    // audio: one symbol per byte
};

// Match finder over one contiguous buffer: the decoder's history, then the entry.
struct MatchFinder;
struct LzParams {
    int chain = 32;   // candidates looked at per position
    int nice = 128;   // a match this long ends the search
    bool lazy = true; // try the next position before taking a match
    bool short2 = true;
};
LzParams lz_params(int level);
// The parses a level tries on each segment, keeping the smallest: -m5 also tries
// those of -m3 and -m1, which win on some inputs (long runs of short matches).
constexpr int kMaxParses = 3;
int lz_parses(int level, LzParams* params);
MatchFinder* match_finder_new(std::span<const uint8_t> buffer, uint32_t history);
void match_finder_free(MatchFinder* finder);
// Enters positions below `end` without parsing them (stretches coded otherwise).
void match_finder_skip(MatchFinder& finder, uint32_t end);
// Tokens for buffer[begin, end) (positions counted in the whole buffer); updates `state`.
void lz_parse(MatchFinder& finder, const LzParams& params, uint32_t begin, uint32_t end, LzState& state,
              std::vector<Token>& out);

// Multimedia: the symbol that makes the decoder produce `byte` on predictor `p`.
uint8_t audio_encode(ChannelPredictor& p, int32_t& cross_delta, uint8_t byte);
// Codes `data` as a block of `channels` channels from `state`, which it advances.
void audio_block(std::span<const uint8_t> data, int channels, AudioState& state, Block& out);
// Bytes that a single channel's predictor always misses by 128 (each error -1024):
// the largest error sums a multimedia block can make, for tests and fuzz seeds.
std::vector<uint8_t> audio_loudest(size_t size, uint8_t start);

// Bits, most significant first, as the decoder reads them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int count = 0;  // bits in acc not yet in bytes
};
void bits_put(BitWriter& w, uint32_t value, int n);  // n <= 24
void bits_append(BitWriter& w, const BitWriter& tail);
void bits_flush(BitWriter& w);                       // zero bits up to a byte
uint64_t bits_size(const BitWriter& w);

// Length-limited Huffman code lengths for `freq`; zero frequency gives length 0.
void huffman_lengths(std::span<const uint32_t> freq, int max_length, std::span<uint8_t> lengths);
// Canonical codes in the decoder's order: by length, then by symbol.
void huffman_codes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

// A complete table set as the decoder reads it, laid out as its working table.
struct TableSet {
    bool audio = false;
    int channels = 1;
    int size = kLzTableSize;
    uint8_t lengths[kAllTables] = {};
    uint16_t codes[kAllTables] = {};
};
// The decoder's memory of previous code lengths.
struct TableMemory {
    uint8_t prev[kAllTables] = {};
    int known = kAllTables;  // entries beyond the last table read are the decoder's business
};
// Builds the code lengths of a block; `switch_after` keeps a code for the new-tables
// symbol at the block's end (channel `end_channel` in audio blocks).
void tables_for_block(const Block& block, bool switch_after, uint32_t end_channel, TableSet& out);
// Rough size in bits of a block coded with `tables`, table header included.
uint64_t block_cost(const Block& block, const TableSet& tables);
// Its size in the stream as written after `memory`: the table read as emit_tables
// writes it, and the symbol that follows the block with its tables (a switch, and
// at the entry's end the harmless one).
uint64_t block_stream_bits(const Block& block, const TableSet& tables, const TableMemory& memory, bool switch_after,
                           bool ends_entry, uint32_t end_channel);
// Writes a table read (header, deltas when they are smaller) and updates `memory`.
void emit_tables(BitWriter& w, TableMemory& memory, const TableSet& tables);
void emit_block(BitWriter& w, const Block& block, const TableSet& tables);
// The new-tables symbol of `tables` at `channel`; and a symbol that is not it, so a
// decoder peeking past the end of an entry sees no table switch.
void emit_switch(BitWriter& w, const TableSet& tables, uint32_t channel);
void emit_harmless(BitWriter& w, const TableSet& tables, uint32_t channel);

// The decoder's state as the packer follows it from entry to entry, and the entry
// being packed. An entry is packed in slices (pack_begin, pack_slice..., pack_end),
// so its bytes need not all be in memory at once.
struct Packer {
    const RarWriteOptions* options = nullptr;
    LzParams params[kMaxParses];
    int parses = 1;
    LzState lz;
    AudioState audio;
    TableMemory memory;
    TableSet current;              // tables in force
    std::vector<uint8_t> history;  // the decoder's window contents, oldest first
    bool decoded_before = false;   // a compressed entry came before (solid)

    uint64_t size = 0;  // of the entry being packed
    uint64_t done = 0;  // its bytes packed so far
    bool more_follow = false;
    bool continues = false;  // solid: goes on from the previous entry's state
    bool any_lz = false, any_audio = false;
    LzState lz_before;  // to undo the entry when it is stored after all
    AudioState audio_before;
    TableMemory memory_before;
    TableSet current_before;
    bool decoded_before_entry = false;
};
void packer_init(Packer& pk, const RarWriteOptions& options);
// False when the entry is stored without asking the packer (no bytes).
bool pack_begin(Packer& pk, uint64_t size, bool more_follow);
// Codes the entry's next bytes into `out`; whole slices of 256 KiB keep the blocks as
// they would be for the entry in one piece. Whole bytes may be taken out of `out`
// between calls.
void pack_slice(Packer& pk, std::span<const uint8_t> slice, BitWriter& out);
// Ends the entry's stream in `out` and tells how it was coded. The caller pads the
// entry's bytes with zeros to a multiple of 16.
RarWriteCoding pack_end(Packer& pk, BitWriter& out);
// The entry is stored instead: the decoder will not see it.
void pack_discard(Packer& pk);

}  // namespace pack20
