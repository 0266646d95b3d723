// The show's pixels pinned down: stills across all four scenes, taken by the
// capture program, must keep the exact bytes they had when this table was
// made. Any change to how the drawing is handed to GL (state, formats,
// vertex submission, warm-up) has to leave every one of them alone.
//
// The table holds for the GL it was taken on; llvmpipe draws the same bytes
// every time for one Mesa and one vector width, so another GL skips, saying
// which. To take the table anew on purpose: TUSSE_STILLS_PRINT=1 prints it.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/show/stills.h"
#include "tests/show/stills_capture.h"
#include "tests/support/gl_fixture.h"

namespace fs = std::filesystem;

namespace {

// SHA-256 (FIPS 180-4), enough for a few megabytes of pixels.
class Sha256 {
public:
    void add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            block_[fill_++] = data[i];
            if (fill_ == 64) {
                compress();
                fill_ = 0;
            }
        }
        length_ += size;
    }

    std::string hex() {
        const uint64_t bits = length_ * 8;
        const uint8_t one = 0x80, zero = 0;
        add(&one, 1);
        while (fill_ != 56)
            add(&zero, 1);
        for (int i = 7; i >= 0; --i) {
            const auto byte = static_cast<uint8_t>(bits >> (8 * i));
            add(&byte, 1);
        }
        std::string out;
        char digits[9];
        for (uint32_t word : state_) {
            std::snprintf(digits, sizeof digits, "%08x", word);
            out += digits;
        }
        return out;
    }

private:
    static uint32_t rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress() {
        static constexpr uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 |
                   uint32_t(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<uint32_t, 8> v = state_;
        for (int i = 0; i < 64; ++i) {
            const uint32_t s1 = rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25);
            const uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const uint32_t t1 = v[7] + s1 + choose + k[i] + w[i];
            const uint32_t s0 = rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22);
            const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            for (int j = 7; j > 0; --j)
                v[j] = v[j - 1];
            v[4] += t1;
            v[0] = t1 + s0 + majority;
        }
        for (int i = 0; i < 8; ++i)
            state_[i] += v[i];
    }

    std::array<uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t fill_ = 0;
    uint64_t length_ = 0;
};

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return sha.hex();
}


// Every frame of the run, in order, through one digest.
constexpr const char* all_frames_sha256 = "05329852d3a4f2edcfa65d7c014d9a72548d3ebd94fd1ab67c6e9af5b5faeb33";

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// The capture program into a fresh `folder` at the stills' rate, with
// `range` (--from/--to, or nothing for the whole show).
void capture_stills(const fs::path& folder, const std::string& range) {
    std::string command;
    ASSERT_EQ(stills_capture(folder, range, &command), 0) << command;
}

// The GL the table was taken on, or a reason to skip.
std::string gl_unlike_table() {
    if (!test_gl_open_context())
        return "no GL context";
    const std::string renderer = gl_string(GL_RENDERER), version = gl_string(GL_VERSION);
    if (std::getenv("TUSSE_STILLS_PRINT") || (renderer == table_renderer && version == table_version))
        return "";
    return "the stills were taken with " + std::string(table_renderer) + ", " + table_version + "; this GL is " +
           renderer + ", " + version;
}

#ifdef TUSSE_SHORT_RANGES
// Short ranges through every scene and across a scene change; the capture
// draws before each what its frames depend on, as the whole show would.
TEST(ShowStills, ShortRangesKeepTheirBytes) {
    const std::string unlike = gl_unlike_table();
    if (!unlike.empty())
        GTEST_SKIP() << unlike;
    // A range's frames run from `from` up to `to`; one frame where they are equal.
    const struct {
        double from, to;
    } ranges[] = {{0.0, 1.25}, {25.5, 26.0}, {51.25, 51.25}, {77.0, 77.0}};
    size_t checked = 0;
    for (const auto& range : ranges) {
        std::ostringstream args;
        args << "--from " << range.from << " --to " << range.to;
        SCOPED_TRACE(args.str());
        const fs::path folder = fs::path(TUSSE_WORK_DIR) / "stills_short";
        capture_stills(folder, args.str());
        for (const Still& still : stills) {
            if (still.seconds < range.from || (still.seconds >= range.to && still.seconds != range.from))
                continue;
            const long k = std::lround((still.seconds - range.from) * stills_fps);
            const std::vector<uint8_t> rgb = png_read(frame_path(folder, k)).rgb;
            ASSERT_EQ(rgb.size(), 640u * 480u * 3u) << still.seconds << " s";
            EXPECT_EQ(sha256_hex(rgb), still.sha256) << still.seconds << " s: " << still.what;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 6u) << "stills in the ranges";
}
#else
TEST(ShowStills, EveryStillKeepsItsBytes) {
    const std::string unlike = gl_unlike_table();
    if (!unlike.empty())
        GTEST_SKIP() << unlike;
    const bool printing = std::getenv("TUSSE_STILLS_PRINT") != nullptr;
    const fs::path folder = fs::path(TUSSE_WORK_DIR) / "stills";
    capture_stills(folder, "");

    Sha256 all;
    long frames = 0;
    for (std::vector<uint8_t> rgb; !(rgb = png_read(frame_path(folder, frames)).rgb).empty(); ++frames)
        all.add(rgb.data(), rgb.size());
    EXPECT_EQ(frames, 90 * stills_fps + 2) << "frames written";
    const std::string all_digest = all.hex();

    for (const Still& still : stills) {
        const std::vector<uint8_t> rgb = png_read(frame_path(folder, std::lround(still.seconds * stills_fps))).rgb;
        ASSERT_EQ(rgb.size(), 640u * 480u * 3u) << still.seconds << " s";
        const std::string digest = sha256_hex(rgb);
        if (printing)
            std::printf("    {%g, \"%s\", \"%s\"},\n", still.seconds, still.what, digest.c_str());
        else
            EXPECT_EQ(digest, still.sha256) << still.seconds << " s: " << still.what;
    }
    if (printing)
        std::printf("all frames: \"%s\"\nGL: \"%s\", \"%s\"\n", all_digest.c_str(), gl_string(GL_RENDERER).c_str(),
                    gl_string(GL_VERSION).c_str());
    else
        EXPECT_EQ(all_digest, all_frames_sha256) << "some frame of the " << frames << " changed";
}
#endif

TEST(ShowStills, DigestIsSha256) {
    // FIPS 180-4's own examples, the second spanning two blocks.
    const std::string abc = "abc";
    EXPECT_EQ(sha256_hex({abc.begin(), abc.end()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha256_hex({two.begin(), two.end()}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
