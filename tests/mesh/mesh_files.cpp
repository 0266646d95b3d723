/*
 * Encodes a mesh or material in memory and stores the bytes in a test's stage; load_mesh then
 * reads such a file back into a handle that owns the group materials too.
 */
#include "tests/mesh/mesh_files.h"

#include <gtest/gtest.h>

#include <set>

void put_kro(const AssetStage& stage, const std::string& name, const KroMesh& mesh) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kro_encode(mesh, &bytes));
    stage.put(name, bytes);
}

KrmMaterial tagged_material(float tag) {
    return {{tag, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, 0.25f, 32.0f, "", ""};
}

void put_krm(const AssetStage& stage, const std::string& name, const KrmMaterial& material) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(krm_encode(material, &bytes));
    stage.put(name, bytes);
}

KroMesh unit_quad(const std::string& material) {
    return {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {{material, {0, 1, 2, 0, 2, 3}}}};
}

void LoadedMeshDeleter::operator()(Mesh* mesh) const {
    // Groups may share a material, so the set frees each one once, and mesh_free comes last
    // because the groups hold the pointers.
    std::set<Material*> materials;
    for (uint32_t g = 0; mesh && g < mesh->group_count; ++g) materials.insert(mesh->groups[g].material);
    for (Material* material : materials) material_free(material);
    mesh_free(mesh);
}

LoadedMesh load_mesh(const char* name) { return LoadedMesh(mesh_load(name)); }
