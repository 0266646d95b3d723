// Our own reader of the Vorbis setup header, only as far as the fields the
// decoder divides and loops by.
#include "music/setup_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Vorbis packs fields least significant bit first.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 0;

    bool read(unsigned count, uint64_t* out) {
        if (count > 64 || bit + count > size * 8) return false;
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit)
            value |= uint64_t(data[bit >> 3] >> (bit & 7) & 1) << i;
        *out = value;
        return true;
    }
    bool skip(uint64_t count) {
        if (count > size * 8 - bit) return false;
        bit += size_t(count);
        return true;
    }
};

unsigned ilog(uint64_t value) {
    unsigned bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// The largest r with r^dimensions <= entries (dimensions >= 1).
uint64_t lookup1_values(uint64_t entries, uint64_t dimensions) {
    auto fits = [&](uint64_t r) {
        uint64_t power = 1;
        for (uint64_t d = 0; d < dimensions; ++d) {
            if (power > entries / (r ? r : 1)) return false;
            power *= r;
        }
        return power <= entries;
    };
    uint64_t r = uint64_t(std::floor(std::pow(double(entries), 1.0 / double(dimensions))));
    while (r > 0 && !fits(r)) --r;
    while (fits(r + 1)) ++r;
    return r;
}

// Codeword lengths that the decoder can build its tree from: a complete
// prefix code, or a single codeword. It refuses any other book only when it
// first sets up decoding, and a read after that refusal decodes with the
// book cleared to nothing, of no dimensions: a division by zero.
struct CodeLengths {
    uint64_t used = 0;
    uint64_t kraft = 0;  // sum of 2^(32 - length) over the used entries

    void add(uint64_t count, uint64_t length) {
        used += count;
        kraft += count << (32 - length);
    }
    bool complete() const { return used == 1 || kraft == uint64_t(1) << 32; }
};

bool codebook_read(BitReader& in) {
    uint64_t sync, dimensions, entries, ordered;
    if (!in.read(24, &sync) || sync != 0x564342) return false;
    if (!in.read(16, &dimensions) || !in.read(24, &entries) || !in.read(1, &ordered)) return false;
    if (dimensions == 0) return false;  // a division by it, or a loop that never advances
    CodeLengths lengths;
    if (ordered) {
        uint64_t length;
        if (!in.read(5, &length)) return false;
        ++length;
        for (uint64_t entry = 0; entry < entries; ++length) {
            uint64_t number;
            if (!in.read(ilog(entries - entry), &number)) return false;
            entry += number;
            if (entry > entries || length > 32) return false;
            lengths.add(number, length);
        }
    } else {
        uint64_t sparse;
        if (!in.read(1, &sparse)) return false;
        for (uint64_t entry = 0; entry < entries; ++entry) {
            uint64_t used = 1, length;
            if (sparse && !in.read(1, &used)) return false;
            if (used && !in.read(5, &length)) return false;
            if (used) lengths.add(1, length + 1);
        }
    }
    // No used entry at all: the decoder builds no tree and reads nothing with it.
    if (lengths.used > 0 && !lengths.complete()) return false;
    uint64_t lookup;
    if (!in.read(4, &lookup)) return false;
    if (lookup == 0) return true;
    if (lookup > 2) return false;
    uint64_t minimum, delta, value_bits, sequence;
    if (!in.read(32, &minimum) || !in.read(32, &delta) || !in.read(4, &value_bits) || !in.read(1, &sequence))
        return false;
    const uint64_t values = lookup == 1 ? lookup1_values(entries, dimensions) : entries * dimensions;
    // entries < 2^24 and dimensions < 2^16: no overflow below.
    return in.skip(values * (value_bits + 1));
}

bool floor_read(BitReader& in, uint64_t books) {
    uint64_t type;
    if (!in.read(16, &type)) return false;
    if (type == 0) {
        uint64_t order, rate, bark, amplitude_bits, amplitude_offset, count, book;
        if (!in.read(8, &order) || !in.read(16, &rate) || !in.read(16, &bark) || !in.read(6, &amplitude_bits) ||
            !in.read(8, &amplitude_offset) || !in.read(4, &count))
            return false;
        for (uint64_t i = 0; i <= count; ++i)
            if (!in.read(8, &book) || book >= books) return false;
        return true;
    }
    if (type != 1) return false;
    uint64_t partitions, class_of[31], max_class = 0;
    if (!in.read(5, &partitions)) return false;
    for (uint64_t i = 0; i < partitions; ++i) {
        if (!in.read(4, &class_of[i])) return false;
        max_class = std::max(max_class, class_of[i]);
    }
    uint64_t dimensions[16] = {};
    for (uint64_t c = 0; partitions > 0 && c <= max_class; ++c) {
        uint64_t subclasses, book;
        if (!in.read(3, &dimensions[c]) || !in.read(2, &subclasses)) return false;
        ++dimensions[c];
        if (subclasses && (!in.read(8, &book) || book >= books)) return false;
        for (uint64_t s = 0; s < (uint64_t(1) << subclasses); ++s)
            if (!in.read(8, &book) || (book > 0 && book - 1 >= books)) return false;
    }
    uint64_t multiplier, range_bits, x;
    if (!in.read(2, &multiplier) || !in.read(4, &range_bits)) return false;
    for (uint64_t i = 0; i < partitions; ++i)
        for (uint64_t d = 0; d < dimensions[class_of[i]]; ++d)
            if (!in.read(unsigned(range_bits), &x)) return false;
    return true;
}

bool residue_read(BitReader& in, uint64_t books) {
    uint64_t type, begin, end, partition_size, classifications, classbook;
    if (!in.read(16, &type) || type > 2) return false;
    if (!in.read(24, &begin) || !in.read(24, &end) || !in.read(24, &partition_size) ||
        !in.read(6, &classifications) || !in.read(8, &classbook))
        return false;
    ++classifications;
    if (classbook >= books) return false;
    uint64_t cascade[64];
    for (uint64_t c = 0; c < classifications; ++c) {
        uint64_t low, flag, high = 0;
        if (!in.read(3, &low) || !in.read(1, &flag) || (flag && !in.read(5, &high))) return false;
        cascade[c] = high << 3 | low;
    }
    for (uint64_t c = 0; c < classifications; ++c)
        for (unsigned stage = 0; stage < 8; ++stage) {
            uint64_t book;
            if (cascade[c] >> stage & 1 && (!in.read(8, &book) || book >= books)) return false;
        }
    return true;
}

// A count field stored as count - 1.
bool count_read(BitReader& in, unsigned bits, uint64_t* count) {
    if (!in.read(bits, count)) return false;
    ++*count;
    return true;
}

}  // namespace

bool vorbis_setup_safe(const uint8_t* packet, size_t size) {
    if (size < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return false;
    BitReader in{packet + 7, size - 7};
    uint64_t books, count, value;
    if (!count_read(in, 8, &books)) return false;
    for (uint64_t i = 0; i < books; ++i)
        if (!codebook_read(in)) return false;
    if (!count_read(in, 6, &count)) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!in.read(16, &value) || value != 0) return false;
    if (!count_read(in, 6, &count)) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!floor_read(in, books)) return false;
    if (!count_read(in, 6, &count)) return false;
    for (uint64_t i = 0; i < count; ++i)
        if (!residue_read(in, books)) return false;
    return true;
}

namespace {

// Ogg's page checksum: CRC-32 of polynomial 0x04c11db7, most significant
// bit first, starting at 0, over the page with its checksum field zero.
uint32_t ogg_crc(const uint8_t* bytes, size_t size, size_t checksum_at) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? r << 1 ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= checksum_at && i < checksum_at + 4 ? 0 : bytes[i];
        crc = crc << 8 ^ table[(crc >> 24 ^ byte) & 0xff];
    }
    return crc;
}

struct PageAt {
    size_t offset, header_size, body_size;
};

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Checksum work and bytes gathered into packets: bounded, a file's size a few times over.
struct Budget {
    size_t left;
    bool spend(size_t bytes) {
        if (bytes > left) {
            left = 0;
            return false;
        }
        left -= bytes;
        return true;
    }
};

// A page with a valid checksum at `offset`.
bool page_find(const uint8_t* data, size_t size, size_t offset, Budget& budget, PageAt* out) {
    const uint8_t* p = data + offset;
    const size_t left = size - offset;
    if (left < 27 || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return false;
    const size_t header = 27 + size_t(p[26]);
    if (left < header) return false;
    size_t body = 0;
    for (size_t i = 27; i < header; ++i) body += p[i];
    if (left - header < body || !budget.spend(header + body)) return false;
    if (ogg_crc(p, header + body, 22) != le32(p + 22)) return false;
    *out = {offset, header, body};
    return true;
}

// The packet that begins at segment `segment` of pages[index], gathered as
// a reader does that came to this page: segment after segment, and past
// the page's end from the next page of the same stream that follows it in
// the file. Stream order, sequence numbers and continuation flags are not
// asked for, so this finds every packet a reader could put together there,
// and more. False when it is an unsafe setup header (or the budget ran out).
bool packet_check(const uint8_t* data, const std::vector<PageAt>& pages, size_t index, size_t segment,
                  Budget& budget) {
    const uint32_t serial = le32(data + pages[index].offset + 14);
    std::vector<uint8_t> packet;
    for (;;) {
        const PageAt& page = pages[index];
        const uint8_t* lacing = data + page.offset + 27;
        const size_t segments = page.header_size - 27;
        const uint8_t* body = data + page.offset + page.header_size;
        for (size_t s = 0; s < segment; ++s) body += lacing[s];
        for (size_t s = segment; s < segments; ++s) {
            if (!budget.spend(lacing[s])) return false;
            packet.insert(packet.end(), body, body + lacing[s]);
            body += lacing[s];
            if (lacing[s] < 255) return vorbis_setup_safe(packet.data(), packet.size());
        }
        const size_t end = page.offset + page.header_size + page.body_size;
        do {
            if (++index == pages.size()) return true;  // never ends: no reader gets it
            if (!budget.spend(27)) return false;
        } while (pages[index].offset < end || le32(data + pages[index].offset + 14) != serial);
        segment = 0;
    }
}

}  // namespace

bool soundtrack_headers_safe(const uint8_t* data, size_t size) {
    // Real files' pages lie one after another: their checksums cover the
    // file once and their setup headers are a small part of it. Pages hidden
    // inside other pages can cost more, up to this.
    Budget budget{4 * size + (size_t(1) << 20)};
    std::vector<PageAt> pages;
    for (size_t offset = 0; offset + 4 <= size; ++offset) {
        const void* found = std::memchr(data + offset, 'O', size - offset - 3);
        if (!found) break;
        offset = size_t(static_cast<const uint8_t*>(found) - data);
        PageAt page;
        if (page_find(data, size, offset, budget, &page)) pages.push_back(page);
        if (budget.left == 0) return false;
    }
    // Every place a packet may begin: each page's first segment, and each
    // segment after one that ends a packet. Only setup headers are gathered.
    for (size_t i = 0; i < pages.size(); ++i) {
        const uint8_t* lacing = data + pages[i].offset + 27;
        const uint8_t* body = data + pages[i].offset + pages[i].header_size;
        for (size_t s = 0; s < pages[i].header_size - 27; body += lacing[s], ++s) {
            const bool begins = s == 0 || lacing[s - 1] < 255;
            const bool setup = lacing[s] >= 7 && body[0] == 5 && std::memcmp(body + 1, "vorbis", 6) == 0;
            if (begins && setup && !packet_check(data, pages, i, s, budget)) return false;
        }
    }
    return true;
}
