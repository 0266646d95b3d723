// mesh_load and material_load on arbitrary bytes. The archive reader is
// replaced by one that serves the input: its first two bytes (little-endian)
// give the length of the mesh file that follows; every ".kro" name gets that
// file, every other name (materials, their textures) gets the rest. A
// texture is then served bytes that begin "KRM0", never a picture, so no
// texture is made and no GL context is needed.
#include <cstdlib>
#include <cstring>

#include "mesh/material.h"
#include "mesh/mesh.h"
#include "rar/rar.h"

namespace {

const uint8_t* mesh_part;
size_t mesh_size;
const uint8_t* other_part;
size_t other_size;

bool ends_with(const char* name, const char* suffix) {
    size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && std::memcmp(name + n - s, suffix, s) == 0;
}

}  // namespace

int rar_extract(uint8_t** out_data, uint32_t* out_size, const char* file_name, const char*, const char*) {
    bool mesh = ends_with(file_name, ".kro");
    size_t size = mesh ? mesh_size : other_size;
    // A fresh block of exactly the entry's size, so reads past it are caught.
    *out_data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    std::memcpy(*out_data, mesh ? mesh_part : other_part, size);
    *out_size = static_cast<uint32_t>(size);
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    mesh_size = data[0] | data[1] << 8;
    if (mesh_size > size - 2) mesh_size = size - 2;
    mesh_part = data + 2;
    other_part = mesh_part + mesh_size;
    other_size = size - 2 - mesh_size;

    if (Mesh* mesh = mesh_load("models/fuzz.kro")) {
        Mesh* clone = mesh_clone(mesh);
        const float wave[3] = {0.5f, 1.5f, 2.5f};
        mesh_deform(mesh, clone, wave, wave, wave);
        mesh_compute_normals(clone);
        mesh_free(clone);
        // Each group has a material of its own.
        for (uint32_t g = 0; g < mesh->group_count; ++g) material_free(mesh->groups[g].material);
        mesh_free(mesh);
    }
    material_free(material_load("fuzz.krm"));
    return 0;
}
