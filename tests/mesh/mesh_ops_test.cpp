/*
 * Checks mesh_compute_normals, mesh_deform and mesh_clone on small meshes that go through a staged
 * file and mesh_load. A deform writes positions to a target and marks its normals dirty; the
 * normals stay old until mesh_compute_normals runs and clears the flag. Clones share materials
 * with their source, which is why they sit in MeshPtr and the source in LoadedMesh, the one that
 * frees the materials.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/mesh/mesh_files.h"

namespace {

// Loads a mesh made of the given positions and one group of triangles.
LoadedMesh mesh_of(const AssetStage& stage, std::vector<float> positions, std::vector<uint32_t> indices) {
    // The encoder wants two texture coordinates per vertex, so 9 position floats need 6 here. The
    // size has to be taken before the next line moves positions away.
    std::vector<float> texcoords(positions.size() / 3 * 2, 0.0f);
    put_kro(stage, "t.kro", KroMesh{std::move(positions), std::move(texcoords), {{"", std::move(indices)}}});
    return load_mesh("t.kro");
}

std::vector<float> normal(const Mesh& mesh, uint32_t vertex) {
    return {mesh.normals[vertex * 3], mesh.normals[vertex * 3 + 1], mesh.normals[vertex * 3 + 2]};
}

std::vector<float> positions(const Mesh& mesh) {
    return std::vector<float>(mesh.positions, mesh.positions + mesh.vertex_count * 3);
}

// The size check comes first because the loop indexes both vectors; a failed ASSERT leaves only
// this helper, and the calling test goes on.
void expect_near(const std::vector<float>& got, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f) << what << " [" << i << "]";
}

const float zero[3] = {0, 0, 0};

}  // namespace

TEST(MeshNormals, FollowTheWindingAndWeighByArea) {
    AssetStage stage;
    const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    LoadedMesh ccw = mesh_of(stage, triangle, {0, 1, 2});
    // Swapping two corners turns the triangle over, so its normal flips to -z.
    LoadedMesh cw = mesh_of(stage, triangle, {0, 2, 1});
    ASSERT_TRUE(ccw && cw);
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(normal(*ccw, v), (std::vector<float>{0, 0, 1}));
        EXPECT_EQ(normal(*cw, v), (std::vector<float>{0, 0, -1}));
    }

    // Vertex 0 is shared by a triangle of area 2 facing +z and one of area
    // 1/2 facing +y: its normal leans four to one towards +z. Vertices 5 and
    // 6 lie on a zero-area triangle, vertex 7 on none.
    LoadedMesh pair = mesh_of(stage, {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0, 3, 3, 3, 3, 3, 3, 9, 9, 9},
                              {0, 1, 2, 0, 3, 4, 5, 6, 6});
    ASSERT_TRUE(pair);
    // The cross products of the two triangles' edges are (0, 0, 4) and (0, 1, 0), each twice the
    // area long. Their sum (0, 1, 4) has length sqrt(17).
    const float s = 1.0f / std::sqrt(17.0f);
    expect_near(normal(*pair, 0), {0, s, 4 * s}, "shared vertex");
    expect_near(normal(*pair, 1), {0, 0, 1}, "big triangle");
    expect_near(normal(*pair, 3), {0, 1, 0}, "small triangle");
    // These sums are zero and must stay exactly zero; dividing them by their length would give
    // NaN.
    for (uint32_t v : {5u, 6u, 7u}) EXPECT_EQ(normal(*pair, v), (std::vector<float>{0, 0, 0})) << "vertex " << v;

    // Recomputing after the positions move clears the flag.
    pair->positions[1 * 3 + 1] = 0.0f;
    pair->positions[2 * 3 + 0] = 2.0f;  // now (2,0,0), (2,2,0): still +z
    // The test wrote to the positions directly, so it raises the flag itself.
    pair->normals_dirty = 1;
    mesh_compute_normals(pair.get());
    EXPECT_EQ(pair->normals_dirty, 0);
    expect_near(normal(*pair, 2), {0, 0, 1}, "moved");
    mesh_compute_normals(nullptr);
}

TEST(MeshDeform, PushesVerticesAlongTheirDirectionFromTheOrigin) {
    AssetStage stage;
    LoadedMesh source = mesh_of(stage, {0, 0, 0, 1, 0, 0, 0, 2, 0, -1, 0.5f, 3}, {0, 1, 2, 1, 3, 2});
    ASSERT_TRUE(source);
    MeshPtr target(mesh_clone(source.get()));
    ASSERT_TRUE(target);

    mesh_deform(source.get(), target.get(), zero, zero, zero);
    EXPECT_EQ(positions(*target), positions(*source)) << "zero amplitude copies exactly";
    // The flag goes up even though no position changed, and only on the target.
    EXPECT_EQ(target->normals_dirty, 1);
    EXPECT_EQ(source->normals_dirty, 0);

    // x-wave only: s = 1 + 0.5 sin(pi/2 x), so (1,0,0) goes to 1.5 and
    // (-1, 0.5, 3) is scaled by 0.5 along its own direction.
    const float phase[3] = {0, 1, 2};
    const float frequency[3] = {std::numbers::pi_v<float> / 2, 0, 0};
    // The y and z phases are non-zero, yet with zero amplitude those waves must add nothing, so
    // (0, 2, 0) stays put.
    const float amplitude[3] = {0.5f, 0, 0};
    mesh_deform(source.get(), target.get(), phase, frequency, amplitude);
    expect_near(positions(*target), {0, 0, 0, 1.5f, 0, 0, 0, 2, 0, -0.5f, 0.25f, 1.5f}, "x-wave");

    // Every wave at once: the origin stays where it is.
    const float all[3] = {3, 3, 3};
    mesh_deform(source.get(), target.get(), all, all, all);
    // A deform leaves the target's normals as cloned; a caller that needs current ones must run
    // mesh_compute_normals.
    expect_near(normal(*target, 0), normal(*source, 0), "normals stay stale");
    EXPECT_EQ(std::vector<float>(target->positions, target->positions + 3), (std::vector<float>{0, 0, 0}));

    // Different vertex counts: nothing changes, the flag included.
    LoadedMesh other = mesh_of(stage, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    ASSERT_TRUE(other);
    const std::vector<float> before = positions(*other);
    mesh_deform(source.get(), other.get(), phase, frequency, amplitude);
    EXPECT_EQ(positions(*other), before);
    EXPECT_EQ(other->normals_dirty, 0);
}

TEST(MeshClone, SharesOnlyMaterials) {
    AssetStage stage;
    put_krm(stage, "m.krm", tagged_material(0.5f));
    put_kro(stage, "q.kro", unit_quad("m.krm"));
    LoadedMesh source = load_mesh("q.kro");
    ASSERT_TRUE(source);
    // A fresh load has the flag at 0, so 1 shows that the clone copies it rather than starting
    // from 0.
    source->normals_dirty = 1;
    MeshPtr clone(mesh_clone(source.get()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->normals_dirty, 1);
    ASSERT_EQ(clone->vertex_count, source->vertex_count);
    ASSERT_EQ(clone->group_count, 1u);
    EXPECT_EQ(clone->groups[0].material, source->groups[0].material);
    EXPECT_EQ(clone->groups[0].triangle_count, 2u);
    EXPECT_NE(clone->groups, source->groups);
    // Void pointers let float and index arrays sit in one list.
    const std::pair<const void*, const void*> arrays[] = {{clone->positions, source->positions},
                                                          {clone->normals, source->normals},
                                                          {clone->texcoords, source->texcoords},
                                                          {clone->groups[0].indices, source->groups[0].indices}};
    for (auto [a, b] : arrays) EXPECT_NE(a, b);
    EXPECT_EQ(positions(*clone), positions(*source));
    EXPECT_EQ(std::vector<uint32_t>(clone->groups[0].indices, clone->groups[0].indices + 6),
              std::vector<uint32_t>(source->groups[0].indices, source->groups[0].indices + 6));

    // Deforming and renormalising the clone leaves the source as it was.
    source->normals_dirty = 0;
    const std::vector<float> source_positions = positions(*source);
    const float wave[3] = {1, 1, 1};
    mesh_deform(source.get(), clone.get(), wave, wave, wave);
    mesh_compute_normals(clone.get());
    // Had the clone shared its index array, this write would show up in the source, whose first
    // index must still be 0.
    clone->groups[0].indices[0] = 3;
    EXPECT_EQ(positions(*source), source_positions);
    EXPECT_EQ(source->normals_dirty, 0);
    EXPECT_EQ(source->groups[0].indices[0], 0u);

    EXPECT_EQ(mesh_clone(nullptr), nullptr);
    // A mesh without vertices still clones to a mesh; null is the answer for a null source.
    put_kro(stage, "empty.kro", KroMesh{});
    LoadedMesh empty = load_mesh("empty.kro");
    ASSERT_TRUE(empty);
    MeshPtr empty_clone(mesh_clone(empty.get()));
    ASSERT_TRUE(empty_clone);
    EXPECT_EQ(empty_clone->vertex_count, 0u);
    EXPECT_EQ(empty_clone->group_count, 0u);
}
