// Opening the soundtrack and filling from it, on the main thread alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "assets/memfile.h"
#include "music/music.h"
#include "music/music_state.h"
#include "music/setup_check.h"
#include "tests/support/test_ogg.h"

namespace {

const std::vector<uint8_t>& short_ogg() {
    static const std::vector<uint8_t> ogg = test_ogg_encode(0.75);
    return ogg;
}

bool soundtrack_cleared() {
    static const OggVorbis_File zero{};
    return std::memcmp(&music_state.soundtrack, &zero, sizeof zero) == 0;
}

TEST(PcmFill, LeavesRequestsOf4096BytesOrLessAlone) {
    SoundtrackFolder folder("t.ogg", short_ogg());
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);
    for (int count : {0, 1, 4095, 4096}) {
        std::vector<uint8_t> destination(4096, 0xA5);
        EXPECT_EQ(pcm_fill(destination.data(), count), 0) << count;
        EXPECT_EQ(destination, std::vector<uint8_t>(4096, 0xA5)) << count;
    }
    music_stop();
}

// Fills of assorted sizes give the decoded stream in order with nothing lost
// or repeated, each leaving at most 4096 bytes unproduced; after the end the
// whole request is produced, as silence.
TEST(PcmFill, ProducesTheStreamInOrderThenSilence) {
    SoundtrackFolder folder("t.ogg", short_ogg());
    const std::vector<uint8_t> reference = test_ogg_decode(short_ogg());
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1);

    std::vector<uint8_t> produced;
    const int sizes[] = {4097, 17640, 5000, 100000, 4100};
    for (int round = 0; produced.size() < reference.size(); ++round) {
        const int count = sizes[round % 5];
        std::vector<uint8_t> destination(size_t(count), 0xA5);
        const int got = pcm_fill(destination.data(), count);
        ASSERT_GE(got, count - 4096);
        ASSERT_LE(got, count);
        EXPECT_EQ(std::count(destination.begin() + got, destination.end(), 0xA5), count - got)
            << "bytes past the count were touched";
        produced.insert(produced.end(), destination.begin(), destination.begin() + got);
    }
    ASSERT_EQ(std::vector<uint8_t>(produced.begin(), produced.begin() + long(reference.size())), reference);
    EXPECT_EQ(std::count(produced.begin() + long(reference.size()), produced.end(), 0),
              long(produced.size() - reference.size()));

    std::vector<uint8_t> after(17640, 0xA5);
    EXPECT_EQ(pcm_fill(after.data(), 17640), 17640);
    EXPECT_EQ(after, std::vector<uint8_t>(17640, 0));
    music_stop();
}

TEST(MusicOpen, StartOffsetSeeksAndIsKept) {
    const std::vector<uint8_t> ogg = test_ogg_encode(13.0);
    SoundtrackFolder folder("t.ogg", ogg);
    for (float offset : {0.0f, 12.5f}) {
        const std::vector<uint8_t> reference = test_ogg_decode(ogg, offset);
        ASSERT_EQ(music_open("t.ogg", offset), 1);
        EXPECT_EQ(music_state.start_offset, offset);
        std::vector<uint8_t> destination(40000);
        const int got = pcm_fill(destination.data(), 40000);
        ASSERT_GE(got, 40000 - 4096);
        EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + got, reference.begin())) << offset;
        music_stop();
        EXPECT_EQ(music_state.start_offset, 0.0f);
    }
}

TEST(MusicOpen, FailsForMissingOrUndecodableSoundtracks) {
    std::vector<uint8_t> damaged = short_ogg();
    std::memset(damaged.data(), 'x', 64);  // no Ogg capture pattern
    SoundtrackFolder folder("damaged.ogg", damaged);
    for (const char* name : {"missing.ogg", "damaged.ogg"}) {
        ASSERT_EQ(audio_open(nullptr), 1) << "SDL_AUDIODRIVER=dummy expected";
        EXPECT_EQ(music_open(name, 3.0f), 0) << name;
        EXPECT_EQ(music_state.start_offset, 0.0f);
        music_stop();  // releases the sound objects; the refused file was freed (LSan)
        EXPECT_EQ(music_state.stream_buffer, nullptr);
        EXPECT_EQ(music_state.sound_device, nullptr);
        EXPECT_TRUE(soundtrack_cleared()) << name;
    }
}

// Bits of a setup header, least significant first as Vorbis packs them.
uint64_t bits_get(const std::vector<uint8_t>& packet, size_t at, unsigned count) {
    uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value |= uint64_t(packet[(at + i) / 8] >> ((at + i) % 8) & 1) << i;
    return value;
}

void bits_set(std::vector<uint8_t>& packet, size_t at, unsigned count, uint64_t value) {
    for (unsigned i = 0; i < count; ++i) {
        const size_t bit = at + i;
        packet[bit / 8] = uint8_t((packet[bit / 8] & ~(1u << bit % 8)) | (value >> i & 1) << bit % 8);
    }
}

// The first codebook of a setup header, after the 7-byte packet head and
// its count byte: sync, dimensions, entries, the ordered and sparse flags,
// then a 5-bit length (less one) per entry.
constexpr size_t book_at = 7 * 8 + 8;
constexpr size_t dimensions_at = book_at + 24;
constexpr size_t lengths_at = book_at + 24 + 16 + 24 + 2;

// Setup headers that the system's decoder takes and then faults on (a code
// it cannot build its tree from: a division by zero on the first fill, in
// its residue decoding), or could (a book of no dimensions, which residue
// decoding divides by), or that are cut short: each is refused by
// music_open as an undecodable file is.
TEST(MusicOpen, RefusesSetupHeadersThatTheDecoderFaultsOn) {
    const std::vector<uint8_t>& good = short_ogg();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
    };
    const Case cases[] = {
        {"a codebook of no dimensions", [](auto& setup) { bits_set(setup, dimensions_at, 16, 0); }},
        // Three codewords of one bit: more than a prefix code can hold.
        {"codeword lengths overfull",
         [](auto& setup) {
             for (size_t entry = 0; entry < 3; ++entry) bits_set(setup, lengths_at + 5 * entry, 5, 0);
         }},
        // One codeword made longer than it was leaves part of the code unused.
        {"codeword lengths underfull",
         [](auto& setup) {
             const uint64_t length = bits_get(setup, lengths_at, 5);
             ASSERT_LT(length, 31u);
             bits_set(setup, lengths_at, 5, length + 1);
         }},
        {"cut short", [](auto& setup) { setup.resize(setup.size() / 2); }},
    };
    // The first codebook of the encoder's setup: unordered, not sparse, of
    // several entries, as the edits above assume.
    test_ogg_setup_edit(good, [](auto& setup) {
        ASSERT_GT(setup.size(), 16u);
        EXPECT_EQ(bits_get(setup, book_at, 24), 0x564342u);
        EXPECT_GT(bits_get(setup, book_at + 40, 24), 3u);
        EXPECT_EQ(bits_get(setup, book_at + 64, 2), 0u);
    });
    SoundtrackFolder unchanged("t.ogg", test_ogg_setup_edit(good, [](auto&) {}));
    ASSERT_EQ(music_open("t.ogg", 0.0f), 1) << "the stream paged again must still open";
    music_stop();
    for (const Case& c : cases) {
        SoundtrackFolder folder("hostile.ogg", test_ogg_setup_edit(good, c.edit));
        ASSERT_EQ(audio_open(nullptr), 1) << "SDL_AUDIODRIVER=dummy expected";
        EXPECT_EQ(music_open("hostile.ogg", 0.0f), 0) << c.name;
        music_stop();
        EXPECT_TRUE(soundtrack_cleared()) << c.name;
    }
}

// Where a faulting setup header can sit: the first link, a later link of a
// chain, or pages hidden inside another page (which a reader that seeks can
// land on); and pages so overlapped that checking them all would cost
// without bound, which are refused. Each is judged without the decoder.
TEST(SoundtrackHeaders, FindsAnUnsafeSetupWhereverAStreamBegins) {
    const std::vector<uint8_t>& good = short_ogg();
    const std::vector<uint8_t> hostile = test_ogg_setup_edit(good, [](auto& setup) {
        bits_set(setup, lengths_at, 5, bits_get(setup, lengths_at, 5) + 1);  // an underfull code
    });
    auto joined = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The hostile file's pages carried at the end of the good setup header,
    // which the decoder reads no further than its framing bit.
    const std::vector<uint8_t> hidden =
        test_ogg_setup_edit(good, [&](auto& setup) { setup.insert(setup.end(), hostile.begin(), hostile.end()); });
    // The hostile setup header's page flagged as the first of a stream (as a
    // fuzzer found): a reader still takes it as the stream's third packet.
    std::vector<uint8_t> flagged = hostile;
    {
        const size_t second = 27 + flagged[26] + flagged[27];  // past the first page: one segment
        ASSERT_EQ(std::memcmp(&flagged[second], "OggS", 4), 0);
        flagged[second + 5] |= 2;
        const size_t header = 27 + flagged[second + 26];
        long body = 0;
        for (size_t i = 27; i < header; ++i) body += flagged[second + i];
        ogg_page page{&flagged[second], long(header), &flagged[second + header], body};
        ogg_page_checksum_set(&page);
    }
    // Page headers over and over, each claiming a body of 65025 bytes.
    std::vector<uint8_t> overlapped;
    while (overlapped.size() < (size_t(2) << 20)) {
        const uint8_t head[27] = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255};
        overlapped.insert(overlapped.end(), head, head + 27);
        overlapped.insert(overlapped.end(), 255, 255);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool safe;
    };
    const Case cases[] = {
        {"the encoder's file", good, true},
        {"two good links", joined(good, good), true},
        {"no pages at all", std::vector<uint8_t>(1000, 'x'), true},
        {"a faulting first link", hostile, false},
        {"a faulting second link", joined(good, hostile), false},
        {"a faulting stream hidden inside a page", hidden, false},
        {"a faulting setup on a page flagged as a stream's first", flagged, false},
        {"pages overlapped without end", overlapped, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soundtrack_headers_safe(c.file.data(), c.file.size()), c.safe) << c.name;
}

// A stream opened past the check (as by a decoder that takes a file the
// check cannot foresee): the decoder refuses to set up for its link at the
// first read, and the stream then counts as ended, never read again (the
// next read would decode with what the decoder half set up, and divide by
// zero).
TEST(PcmFill, ALinkTheDecoderCannotSetUpForEndsTheStream) {
    const std::vector<uint8_t> hostile = test_ogg_setup_edit(short_ogg(), [](auto& setup) {
        bits_set(setup, lengths_at, 5, bits_get(setup, lengths_at, 5) + 1);  // an underfull code
    });
    auto* file = static_cast<MemFile*>(std::malloc(sizeof(MemFile)));
    file->size = uint32_t(hostile.size());
    file->data = static_cast<uint8_t*>(std::malloc(hostile.size()));
    file->position = 0;
    std::memcpy(file->data, hostile.data(), hostile.size());
    const ov_callbacks callbacks = {memfile_read, memfile_seek, memfile_free, memfile_tell};
    ASSERT_EQ(ov_open_callbacks(file, &music_state.soundtrack, nullptr, 0, callbacks), 0);
    std::vector<uint8_t> destination(17640, 0xA5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pcm_fill(destination.data(), 17640), 17640);
    EXPECT_EQ(pcm_fill(destination.data(), 17640), 17640);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in bitstream\n");
    EXPECT_EQ(destination, std::vector<uint8_t>(17640, 0));
    music_stop();
    EXPECT_TRUE(soundtrack_cleared());
}

// With no stream to read, every read fails; after a bounded run of failures
// the stream counts as ended and fills give silence without further reports.
TEST(PcmFill, EndlessReadFailuresBecomeTheEnd) {
    ASSERT_TRUE(soundtrack_cleared());
    std::vector<uint8_t> destination(17640, 0xA5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pcm_fill(destination.data(), 17640), 17640);
    const std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_EQ(destination, std::vector<uint8_t>(17640, 0));
    const std::string report = "error in bitstream\n";
    ASSERT_GT(reports.size(), 0u);
    std::string expected;
    while (expected.size() < reports.size()) expected += report;
    EXPECT_EQ(reports, expected);

    testing::internal::CaptureStdout();
    EXPECT_EQ(pcm_fill(destination.data(), 8192), 8192);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    music_stop();
}

}  // namespace
