/*
 * Checks the encoders against byte lists written out in full, so the file layout is fixed here
 * without the help of a loader. A KRO file is magic, vertex count, all positions, all texture
 * coordinates, group count, then the groups; a KRM file is magic, eleven floats and two names. A
 * failed encode returns false and leaves the output empty. Saving is tested apart from encoding,
 * on bytes given by hand.
 */
#include "tools/meshwrite/meshwrite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

// The expected bytes are spelled out by hand: 1.0f is 00 00 80 3F, 0.5f is
// 00 00 00 3F, -2.0f is 00 00 00 C0.
TEST(MeshWrite, KroBytesAreLittleEndianAndPacked) {
    KroMesh mesh;
    mesh.positions = {1.0f, 0.0f, -2.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    mesh.texcoords = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f};
    mesh.groups = {{"m.krm", {2, 1, 0}}, {"", {}}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kro_encode(mesh, &bytes));
    // Nothing is padded: the first name takes bytes 72 to 77, so its triangle count starts at 78,
    // off a four-byte boundary. The indices keep their order 2, 1, 0.
    const std::vector<uint8_t> expected = {
        'K', 'R', 'O', '0', 3, 0, 0, 0,
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0,  // vertex 0
        0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,        // vertex 1
        0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0,     // vertex 2
        0, 0, 0, 0, 0, 0, 0x80, 0x3F,                 // s, t 0
        0, 0, 0, 0x3F, 0, 0, 0, 0,                    // s, t 1
        0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F,           // s, t 2
        2, 0, 0, 0,                                   // groups
        'm', '.', 'k', 'r', 'm', 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0,                                // empty name, no triangles
    };
    EXPECT_EQ(bytes, expected);
}

TEST(MeshWrite, KrmBytesFollowTheFieldOrder) {
    // Each colour has its 1 in a different channel, so two colours written in the wrong order
    // would change the bytes.
    KrmMaterial material{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0.5f, -2.0f, "a.jpg", ""};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(krm_encode(material, &bytes));
    const std::vector<uint8_t> expected = {
        'K', 'R', 'M', '0',
        0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,  // ambient
        0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0,  // diffuse
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,  // specular
        0, 0, 0, 0x3F, 0, 0, 0, 0xC0,              // specular alpha, shininess
        'a', '.', 'j', 'p', 'g', 0, 0,
    };
    EXPECT_EQ(bytes, expected);
}

TEST(MeshWrite, RefusesMeshesThatDoNotHoldTogether) {
    const KroMesh good{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {{"m.krm", {0, 1, 2}}}};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kro_encode(good, &bytes));
    const struct {
        const char* what;
        void (*spoil)(KroMesh&);
    } cases[] = {
        {"partial vertex", [](KroMesh& m) { m.positions.pop_back(); }},
        {"texcoords short", [](KroMesh& m) { m.texcoords.pop_back(); }},
        {"partial triangle", [](KroMesh& m) { m.groups[0].indices.pop_back(); }},
        {"index past the end", [](KroMesh& m) { m.groups[0].indices[1] = 3; }},
        {"zero in a name", [](KroMesh& m) { m.groups[0].material.push_back('\0'); }},
    };
    for (const auto& c : cases) {
        KroMesh mesh = good;
        c.spoil(mesh);
        // Filled beforehand so that a cleared vector can be told from one that was left alone.
        bytes = {1};
        EXPECT_FALSE(kro_encode(mesh, &bytes)) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
    }
    KrmMaterial material{};
    // The length 3 is needed, or the string would end at the zero. Names are stored up to a zero
    // byte, so one inside would cut the name short on reading.
    material.environment_texture = std::string("a\0b", 3);
    bytes = {1};
    EXPECT_FALSE(krm_encode(material, &bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(MeshWrite, SaveWritesTheBytesOrFails) {
    // The process id keeps test runs at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("meshwrite_" + std::to_string(::getpid()) + ".kro");
    const std::vector<uint8_t> bytes = {'K', 'R', 'O', '0', 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(meshwrite_save(path.c_str(), bytes));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> back{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(back, bytes);
    std::filesystem::remove(path);
    // The parent folders do not exist, and saving must then report failure.
    EXPECT_FALSE(meshwrite_save((path / "no" / "such" / "folder").c_str(), bytes));
}
