// KRM materials: lighting colours, a base texture and a sphere-mapped environment texture.
#pragma once
#include <cstdint>

struct Material {
    int32_t two_sided;
    float opacity;
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float specular_alpha;
    float shininess;
    int32_t base_texture;         // -1: none
    int32_t environment_texture;  // -1: none
};

Material* material_load(const char* name);
void material_apply(const Material* material);
// Releases the record and deletes its textures (with the GL context current
// when it has any). The show keeps its materials to the end.
void material_free(Material* material);
