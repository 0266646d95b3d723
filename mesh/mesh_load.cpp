// KRO meshes from assets. The whole file is read and checked before any
// material loads, so a bad file leaves nothing behind: no record, no
// material, no texture.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/memfile.h"
#include "mesh/material.h"
#include "mesh/mesh.h"
#include "mesh/mesh_alloc.h"

// Counts, floats and indices are read straight into the arrays.
static_assert(std::endian::native == std::endian::little, "KRO files are little-endian");

namespace {

// Material and folder names are formed in buffers of this size, zero included.
constexpr size_t name_capacity = 256;

// Reads a count and checks that the file still holds `item_bytes` for each,
// so a lying count costs no memory.
bool read_count(MemFile* file, uint32_t item_bytes, uint32_t* count) {
    if (memfile_read(count, 4, 1, file) != 1) return false;
    return static_cast<uint64_t>(*count) * item_bytes <= file->size - file->position;
}

bool read_array(MemFile* file, void* destination, uint32_t item_bytes, uint32_t count) {
    return count == 0 || memfile_read(destination, item_bytes, count, file) == count;
}

bool read_group(MemFile* file, uint32_t vertex_count, MeshGroup* group, char** material_name) {
    *material_name = memfile_read_string(file);
    // The smallest triangle record is its three indices.
    if (!*material_name || !read_count(file, 12, &group->triangle_count)) return false;
    uint32_t index_count = group->triangle_count * 3;
    group->indices = mesh_alloc<uint32_t>(index_count);
    if (!mesh_allocated(group->indices, index_count) || !read_array(file, group->indices, 12, group->triangle_count))
        return false;
    for (uint32_t i = 0; i < index_count; ++i)
        if (group->indices[i] >= vertex_count) return false;
    return true;
}

// Everything after the magic. `names` receives each group's material name.
bool read_mesh(MemFile* file, Mesh* mesh, char*** names) {
    // Each vertex takes 20 bytes; each group at least 5 (an empty name and T).
    uint32_t n, group_count;
    if (!read_count(file, 20, &n)) return false;
    mesh->vertex_count = n;
    mesh->positions = mesh_alloc<float>(n * 3);
    mesh->texcoords = mesh_alloc<float>(n * 2);
    mesh->normals = mesh_alloc<float>(n * 3);
    if (!mesh_allocated(mesh->positions, n) || !mesh_allocated(mesh->texcoords, n) ||
        !mesh_allocated(mesh->normals, n) || !read_array(file, mesh->positions, 12, n) ||
        !read_array(file, mesh->texcoords, 8, n) || !read_count(file, 5, &group_count))
        return false;
    mesh->groups = mesh_alloc<MeshGroup>(group_count);
    *names = mesh_alloc<char*>(group_count);
    if (!mesh_allocated(mesh->groups, group_count) || !mesh_allocated(*names, group_count)) return false;
    mesh->group_count = group_count;
    for (uint32_t g = 0; g < group_count; ++g)
        if (!read_group(file, n, &mesh->groups[g], &(*names)[g])) return false;
    return true;
}

}  // namespace

char* path_folder(const char* path) {
    char folder[name_capacity] = "";
    size_t length = strnlen(path, name_capacity);
    // Paths of 256 characters or more have no folder that fits the buffer.
    if (length < name_capacity) {
        while (length > 0 && path[length - 1] != '/' && path[length - 1] != '\\') --length;
        std::memcpy(folder, path, length);
        folder[length] = 0;
    }
    return strdup(folder);
}

Mesh* mesh_load(const char* name) {
    if (!name) return nullptr;
    MemFile* file = asset_open(name);
    if (!file) return nullptr;
    auto* mesh = mesh_alloc<Mesh>(1);
    char magic[4];
    char** names = nullptr;
    bool ok = mesh && memfile_read(magic, 4, 1, file) == 1 && std::memcmp(magic, "KRO0", 4) == 0 &&
              read_mesh(file, mesh, &names);
    memfile_free(file);
    if (ok) {
        char* folder = path_folder(name);
        for (uint32_t g = 0; g < mesh->group_count; ++g) {
            char material_name[name_capacity];
            int length = std::snprintf(material_name, sizeof material_name, "%s%s", folder ? folder : "", names[g]);
            // A name that does not fit is a material that does not load.
            bool fits = length >= 0 && static_cast<size_t>(length) < sizeof material_name;
            mesh->groups[g].material = fits ? material_load(material_name) : nullptr;
        }
        std::free(folder);
        mesh_compute_normals(mesh);
    }
    for (uint32_t g = 0; names && g < mesh->group_count; ++g) std::free(names[g]);
    std::free(names);
    if (!ok && mesh) mesh_free(mesh);
    return ok ? mesh : nullptr;
}
