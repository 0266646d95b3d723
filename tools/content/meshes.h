// The show's two objects and their materials.
#pragma once
#include "tools/meshwrite/meshwrite.h"

// A closed cylinder standing on the y axis, centred on the origin: sides and caps
// in groups of their own, so each gets its material.
KroMesh cylinder_make(float radius, float height, int segments, int rings);
// A sphere centred on the origin from a subdivided icosahedron: evenly spread
// vertices, so deformation waves read the same everywhere and there are no poles.
KroMesh sphere_make(float radius, int subdivisions);

// Every file the two meshes bring: name and bytes (meshes, then materials).
struct NamedMaterial {
    const char* name;
    KrmMaterial material;
};
extern const NamedMaterial kMaterials[3];
