// Writers for KRO meshes and KRM materials, for the content build and tests.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct KroGroup {
    std::string material;           // KRM asset name, relative to the mesh's folder
    std::vector<uint32_t> indices;  // three per triangle, counter-clockwise seen from outside
};

struct KroMesh {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> texcoords;  // s, t per vertex
    std::vector<KroGroup> groups;
};

struct KrmMaterial {
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float specular_alpha;
    float shininess;
    std::string base_texture;         // picture asset name, "" for none
    std::string environment_texture;  // picture asset name, "" for none
};

// The file's bytes, or false (and `out` empty) when the mesh does not hold
// together: positions not 3 per vertex, texture coordinates not 2 per
// vertex, an index list not whole triangles or an index past the last
// vertex, a name with a zero byte in it, or more than 2^32-1 of anything.
bool kro_encode(const KroMesh& mesh, std::vector<uint8_t>* out);
// False (and `out` empty) for a name with a zero byte in it.
bool krm_encode(const KrmMaterial& material, std::vector<uint8_t>* out);

// Writes bytes to a file, replacing it; false when it cannot be written whole.
bool meshwrite_save(const char* path, std::span<const uint8_t> bytes);
