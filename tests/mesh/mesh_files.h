// KRO and KRM files written into a test's asset stage.
#pragma once
#include <memory>
#include <string>

#include "mesh/material.h"
#include "mesh/mesh.h"
#include "tests/assets/asset_stage.h"
#include "tools/meshwrite/meshwrite.h"

// Writes data/<name> from the mesh.
void put_kro(const AssetStage& stage, const std::string& name, const KroMesh& mesh);
void put_krm(const AssetStage& stage, const std::string& name, const KrmMaterial& material);
// A material without textures whose ambient red is `tag`, so tests can tell
// files apart.
KrmMaterial tagged_material(float tag);

// The unit square in z = 0, counter-clockwise from (0,0); texture t runs
// downward so the picture stands upright.
KroMesh unit_quad(const std::string& material);

// A loaded mesh with the materials of its groups, released together.
struct LoadedMeshDeleter {
    void operator()(Mesh* mesh) const;
};
using LoadedMesh = std::unique_ptr<Mesh, LoadedMeshDeleter>;
LoadedMesh load_mesh(const char* name);

// A mesh whose materials belong to another (a clone).
struct MeshDeleter {
    void operator()(Mesh* mesh) const { mesh_free(mesh); }
};
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;

struct MaterialDeleter {
    void operator()(Material* material) const { material_free(material); }
};
using MaterialPtr = std::unique_ptr<Material, MaterialDeleter>;
