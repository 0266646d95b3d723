/*
 * Stages KRO and KRM files, loads them and compares the result with what was encoded. Since the
 * encoder refuses inconsistent meshes, damaged files are made from a good encoding by cutting it
 * short or overwriting a few bytes, and each must load as null. A missing material or texture is
 * milder: the load succeeds with a null pointer or -1 in that place.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/mesh/mesh_files.h"

namespace {

std::vector<uint8_t> kro_bytes(const KroMesh& mesh) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(kro_encode(mesh, &bytes));
    return bytes;
}

// Offsets need not be multiples of four (the third index sits at byte 110), hence memcpy. The
// value goes in with the host's byte order, which has to be little-endian to match the file.
void set_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

}  // namespace

TEST(MeshLoad, ReadsVerticesGroupsAndMaterials) {
    AssetStage stage;
    KroMesh quad = unit_quad("m.krm");
    quad.groups.push_back({"", {}});
    put_kro(stage, "quad.kro", quad);
    put_krm(stage, "m.krm", tagged_material(0.125f));
    LoadedMesh mesh = load_mesh("quad.kro");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->normals_dirty, 0);
    ASSERT_EQ(mesh->vertex_count, 4u);
    EXPECT_EQ(std::vector<float>(mesh->positions, mesh->positions + 12), quad.positions);
    EXPECT_EQ(std::vector<float>(mesh->texcoords, mesh->texcoords + 8), quad.texcoords);
    // KRO stores no normals, so these were computed during the load; the quad winds
    // counter-clockwise in z = 0 and faces +z.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh->normals[i * 3 + 2], 1.0f) << "vertex " << i;
    }
    ASSERT_EQ(mesh->group_count, 2u);
    ASSERT_EQ(mesh->groups[0].triangle_count, 2u);
    EXPECT_EQ(std::vector<uint32_t>(mesh->groups[0].indices, mesh->groups[0].indices + 6), quad.groups[0].indices);
    ASSERT_NE(mesh->groups[0].material, nullptr);
    EXPECT_EQ(mesh->groups[0].material->ambient[0], 0.125f);
    // The empty group stays; its material "" does not exist.
    EXPECT_EQ(mesh->groups[1].triangle_count, 0u);
    EXPECT_EQ(mesh->groups[1].material, nullptr);
}

// Under the leak checker these also show that a refused file leaves nothing.
TEST(MeshLoad, RefusesFilesThatDoNotHoldTogether) {
    AssetStage stage;
    put_krm(stage, "m.krm", tagged_material(0.5f));
    const std::vector<uint8_t> good = kro_bytes(unit_quad("m.krm"));
    // Each proper prefix is tried, from no bytes to all but the last, so the end falls inside each
    // field in turn.
    for (size_t length = 0; length < good.size(); ++length) {
        stage.put("cut.kro", std::span(good.data(), length));
        EXPECT_EQ(load_mesh("cut.kro"), nullptr) << "cut to " << length << " bytes";
    }

    // A vertex takes 20 bytes, 12 of position and 8 of texture coordinates, after the magic and
    // vertex count: 8 + 4 * 20 = 88.
    const size_t groups_at = 8 + 20 * 4;
    // Past the group count comes the name, whose sizeof includes the closing zero, then the
    // triangle count: 88 + 4 + 6 + 4 = 102.
    const size_t first_index_at = groups_at + 4 + sizeof("m.krm") + 4;
    auto spoilt = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        set_u32(bytes, at, value);
        return bytes;
    };
    std::vector<uint8_t> krm_magic = good;
    std::memcpy(krm_magic.data(), "KRM0", 4);
    std::vector<uint8_t> next_version = good;
    next_version[3] = '1';
    // The good file is 126 bytes long. Five vertices need 100 bytes and still fit, so the group
    // count is then read at byte 108, inside the indices, and asks for more groups than the rest
    // can hold. Three triangles need 36 bytes where 24 remain. With four vertices, 4 is the first
    // index out of range.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a material's magic", krm_magic},
        {"another version", next_version},
        {"index equal to N", spoilt(first_index_at + 8, 4)},
        {"huge index", spoilt(first_index_at, 0xFFFFFFFF)},
        {"vertex count past the file", spoilt(4, 0xFFFFFFFF)},
        {"one vertex too many", spoilt(4, 5)},
        {"group count past the file", spoilt(groups_at, 0x10000000)},
        {"triangle count past the file", spoilt(first_index_at - 4, 3)},
        {"name without its zero", std::vector<uint8_t>(good.begin(), good.begin() + groups_at + 6)},
    };
    for (const auto& c : cases) {
        stage.put("bad.kro", c.bytes);
        EXPECT_EQ(load_mesh("bad.kro"), nullptr) << c.what;
    }
    EXPECT_EQ(load_mesh("missing.kro"), nullptr);
    EXPECT_EQ(load_mesh(nullptr), nullptr);

    // The largest index in range, and bytes after the last group, load.
    std::vector<uint8_t> tail = spoilt(first_index_at + 8, 3);
    tail.insert(tail.end(), {1, 2, 3});
    stage.put("ok.kro", tail);
    EXPECT_NE(load_mesh("ok.kro"), nullptr);
}

TEST(MeshLoad, EmptyMeshesAndGroupsLoad) {
    AssetStage stage;
    // The file is 12 bytes: magic, no vertices, no groups. It must give a mesh, not null.
    put_kro(stage, "empty.kro", KroMesh{});
    LoadedMesh empty = load_mesh("empty.kro");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->vertex_count, 0u);
    EXPECT_EQ(empty->group_count, 0u);

    put_kro(stage, "no_triangles.kro", KroMesh{{0, 0, 0}, {0, 0}, {{"m.krm", {}}}});
    LoadedMesh flat = load_mesh("no_triangles.kro");
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->group_count, 1u);
    EXPECT_EQ(flat->groups[0].triangle_count, 0u);
    EXPECT_EQ(flat->groups[0].material, nullptr) << "m.krm does not exist";
    // A vertex on no triangle gets a zero normal, not a NaN.
    EXPECT_EQ(std::vector<float>(flat->normals, flat->normals + 3), (std::vector<float>{0, 0, 0}));
}

// Material names are relative to the mesh's folder; each group gets a
// material of its own, even when two name the same file.
TEST(MeshLoad, MaterialsComeFromTheMeshsFolder) {
    AssetStage stage;
    put_krm(stage, "m.krm", tagged_material(1.0f));
    put_krm(stage, "models/m.krm", tagged_material(2.0f));
    KroMesh mesh = unit_quad("m.krm");
    mesh.groups.push_back({"m.krm", {0, 2, 3}});
    put_kro(stage, "x.kro", mesh);
    // Both files hold the same bytes, so only the folder decides whether ambient red comes out as
    // 1 or 2.
    put_kro(stage, "models/x.kro", mesh);
    const struct {
        const char* name;
        float tag;
    } cases[] = {{"x.kro", 1.0f}, {"models/x.kro", 2.0f}};
    for (const auto& c : cases) {
        LoadedMesh loaded = load_mesh(c.name);
        ASSERT_NE(loaded, nullptr) << c.name;
        ASSERT_EQ(loaded->group_count, 2u);
        ASSERT_NE(loaded->groups[0].material, nullptr) << c.name;
        ASSERT_NE(loaded->groups[1].material, nullptr) << c.name;
        EXPECT_NE(loaded->groups[0].material, loaded->groups[1].material) << c.name;
        EXPECT_EQ(loaded->groups[0].material->ambient[0], c.tag) << c.name;
        EXPECT_EQ(loaded->groups[1].material->ambient[0], c.tag) << c.name;
    }
}

// Either slash counts as a separator, and the last one of either kind wins. A folder of 255
// characters is returned whole; one of 256 gives an empty string, not a cut one. The caller frees
// the result.
TEST(MeshLoad, PathFolderKeepsUpToTheLastSeparator) {
    const struct {
        std::string path, folder;
    } cases[] = {
        {"sphere01.kro", ""},
        {"obj\\sphere01.kro", "obj\\"},
        {"a/b/c.kro", "a/b/"},
        {"a\\b/c.kro", "a\\b/"},
        {"a/", "a/"},
        {"", ""},
        {std::string(254, 'a') + "/", std::string(254, 'a') + "/"},
        {std::string(255, 'a') + "/", ""},  // no room for it
    };
    for (const auto& c : cases) {
        char* folder = path_folder(c.path.c_str());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::string(folder), c.folder) << c.path;
        std::free(folder);
    }
}

TEST(MaterialLoad, ReadsColoursAndRefusesBadFiles) {
    AssetStage stage;
    KrmMaterial stored = tagged_material(0.75f);
    // A texture that cannot be found does not fail the load; its handle becomes -1, the same as
    // for an empty name.
    stored.base_texture = "missing.jpg";
    put_krm(stage, "m.krm", stored);
    MaterialPtr material(material_load("m.krm"));
    ASSERT_NE(material, nullptr);
    const KrmMaterial expected = tagged_material(0.75f);
    // KRM has no field for these two, so they show the loader's defaults.
    EXPECT_EQ(material->two_sided, 0);
    EXPECT_EQ(material->opacity, 1.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(material->ambient[i], expected.ambient[i]);
        EXPECT_EQ(material->diffuse[i], expected.diffuse[i]);
        EXPECT_EQ(material->specular[i], expected.specular[i]);
    }
    EXPECT_EQ(material->specular_alpha, expected.specular_alpha);
    EXPECT_EQ(material->shininess, expected.shininess);
    EXPECT_EQ(material->base_texture, -1);
    EXPECT_EQ(material->environment_texture, -1);

    std::vector<uint8_t> good;
    ASSERT_TRUE(krm_encode(expected, &good));
    // Without texture names the file is 48 bytes: 4 of magic, 44 for eleven floats and a zero for
    // each name. At 47 only the last zero is gone, and that is refused too.
    for (size_t length = 0; length < good.size(); ++length) {
        stage.put("cut.krm", std::span(good.data(), length));
        EXPECT_EQ(MaterialPtr(material_load("cut.krm")), nullptr) << "cut to " << length << " bytes";
    }
    std::vector<uint8_t> mesh_magic = good;
    std::memcpy(mesh_magic.data(), "KRO0", 4);
    stage.put("kro.krm", mesh_magic);
    EXPECT_EQ(MaterialPtr(material_load("kro.krm")), nullptr);
    EXPECT_EQ(MaterialPtr(material_load("missing.krm")), nullptr);
}
