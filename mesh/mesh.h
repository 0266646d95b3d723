// KRO meshes and what is done with them.
#pragma once
#include <cstdint>

struct Material;

struct MeshGroup {
    Material* material;  // shared, may be null
    uint32_t triangle_count;
    uint32_t* indices;   // triangle_count x 3
};

struct Mesh {
    int32_t normals_dirty;
    uint32_t vertex_count;
    float* positions;  // vertex_count x 3
    float* normals;    // vertex_count x 3
    float* texcoords;  // vertex_count x 2
    uint32_t group_count;
    MeshGroup* groups;
};

Mesh* mesh_load(const char* name);
// Releases the mesh's own arrays, not its materials (they may be shared). The
// show keeps its meshes to the end; tools and tests release theirs.
void mesh_free(Mesh* mesh);
// New heap string: the path up to and including its last '\' or '/', or "".
char* path_folder(const char* path);

void mesh_compute_normals(Mesh* mesh);
Mesh* mesh_clone(const Mesh* mesh);
void mesh_deform(const Mesh* source, Mesh* target, const float phase[3], const float frequency[3],
                 const float amplitude[3]);
void mesh_draw(Mesh* mesh);
