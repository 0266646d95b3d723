// Normals, cloning, deformation and drawing of loaded meshes.
#include <cmath>
#include <cstdlib>

#include <GL/gl.h>

#include "display/frame.h"
#include "mesh/material.h"
#include "mesh/mesh.h"
#include "mesh/mesh_alloc.h"

// Meshes here are loaded vertex arrays plus groups of triangles, each group with its own index
// list and an optional material. A clone gives a second mesh whose positions can be rewritten from
// the untouched original each time the shape changes. Deforming only marks the normals as stale;
// drawing rebuilds them from the triangles when that mark is set, so several deformations between
// two draws cost one rebuild.
void mesh_compute_normals(Mesh* mesh) {
    if (!mesh) return;
    float* normals = mesh->normals;
    const float* p = mesh->positions;
    for (uint32_t i = 0; i < mesh->vertex_count * 3; ++i) normals[i] = 0.0f;
    for (uint32_t g = 0; g < mesh->group_count; ++g) {
        const MeshGroup& group = mesh->groups[g];
        for (uint32_t t = 0; t < group.triangle_count; ++t) {
            const uint32_t* v = &group.indices[t * 3];
            const float* p0 = &p[v[0] * 3];
            const float* p1 = &p[v[1] * 3];
            const float* p2 = &p[v[2] * 3];
            // Two edges from the first corner; their cross product follows the winding. Edges
            // (1,0,0) and (0,1,0) give (0,0,1), and swapping the last two corners would flip it.
            float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // Not normalised: the length is twice the area, so larger faces weigh more.
            float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            // Triangles that share a vertex index add into the same normal, which smooths across
            // them; vertices duplicated at one position keep separate normals and a hard edge.
            for (int corner = 0; corner < 3; ++corner)
                for (int axis = 0; axis < 3; ++axis) normals[v[corner] * 3 + axis] += n[axis];
        }
    }
    for (uint32_t i = 0; i < mesh->vertex_count; ++i) {
        float* n = &normals[i * 3];
        float length_squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // A vertex on no triangle of any area keeps a zero normal rather
        // than handing GL a NaN.
        if (length_squared > 0.0f) {
            float scale = 1.0f / std::sqrt(length_squared);
            n[0] *= scale, n[1] *= scale, n[2] *= scale;
        }
    }
    mesh->normals_dirty = 0;
}

Mesh* mesh_clone(const Mesh* mesh) {
    if (!mesh) return nullptr;
    auto* clone = mesh_alloc<Mesh>(1);
    if (!clone) return nullptr;
    uint32_t n = mesh->vertex_count;
    clone->vertex_count = n;
    clone->normals_dirty = mesh->normals_dirty;
    clone->positions = mesh_copy(mesh->positions, n * 3);
    clone->texcoords = mesh_copy(mesh->texcoords, n * 2);
    clone->normals = mesh_copy(mesh->normals, n * 3);
    clone->groups = mesh_copy(mesh->groups, mesh->group_count);
    bool ok = mesh_allocated(clone->positions, n) && mesh_allocated(clone->texcoords, n) &&
              mesh_allocated(clone->normals, n) && mesh_allocated(clone->groups, mesh->group_count);
    // Set only when all four copies succeeded: the copied groups still hold the source's index
    // pointers, which mesh_free would release if it walked them.
    if (ok) clone->group_count = mesh->group_count;
    // Materials stay shared; the indices get arrays of their own.
    for (uint32_t g = 0; g < clone->group_count; ++g) {
        MeshGroup& group = clone->groups[g];
        // Runs for every group even after a failed copy, so none still points at the source's
        // indices when mesh_free takes the clone apart.
        group.indices = mesh_copy(mesh->groups[g].indices, group.triangle_count * 3);
        ok = ok && mesh_allocated(group.indices, group.triangle_count);
    }
    if (!ok) {
        mesh_free(clone);
        return nullptr;
    }
    return clone;
}

void mesh_free(Mesh* mesh) {
    if (!mesh) return;
    // The index pointers live inside the groups array, so they go before it. Materials are left
    // alone, since clones share them.
    for (uint32_t g = 0; g < mesh->group_count; ++g) std::free(mesh->groups[g].indices);
    std::free(mesh->groups);
    std::free(mesh->positions);
    std::free(mesh->texcoords);
    std::free(mesh->normals);
    std::free(mesh);
}

// Scales each vertex about the origin by one factor, the sum of a sine wave along each axis. With
// amplitude (0.1, 0, 0), frequency 1 and phase 0, a vertex at x = pi/2 gets s = 1.1 on all three
// coordinates. Reading from the source keeps repeated calls from compounding. Meshes of different
// vertex counts leave the target unchanged.
void mesh_deform(const Mesh* source, Mesh* target, const float phase[3], const float frequency[3],
                 const float amplitude[3]) {
    if (source->vertex_count != target->vertex_count) return;
    const float* from = source->positions;
    float* to = target->positions;
    for (uint32_t i = 0; i < source->vertex_count * 3; i += 3) {
        float x = from[i], y = from[i + 1], z = from[i + 2];
        float s = 1.0f + amplitude[0] * std::sin(frequency[0] * x + phase[0]) +
                  amplitude[1] * std::sin(frequency[1] * y + phase[1]) +
                  amplitude[2] * std::sin(frequency[2] * z + phase[2]);
        to[i] = x * s, to[i + 1] = y * s, to[i + 2] = z * s;
    }
    target->normals_dirty = 1;
}

void mesh_draw(Mesh* mesh) {
    if (!mesh) return;
    if (mesh->normals_dirty) mesh_compute_normals(mesh);
    // Pushed before the first material is applied, so the matching pop restores the caller's
    // state.
    glPushAttrib(all_attrib_bits);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Texture unit 0 takes these coordinates; unit 1 generates its own.
    glTexCoordPointer(2, GL_FLOAT, 0, mesh->texcoords);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    glEnableClientState(GL_NORMAL_ARRAY);
    for (uint32_t g = 0; g < mesh->group_count; ++g) {
        const MeshGroup& group = mesh->groups[g];
        // No material: the group draws with whatever state is current.
        if (group.material) material_apply(group.material);
        // The count is in indices, not triangles: 2 triangles pass 6.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group.triangle_count * 3), GL_UNSIGNED_INT,
                       group.indices);
    }
    // Undoes every material, texture-unit and culling change; the client
    // arrays are not attributes and stay enabled on this mesh.
    glPopAttrib();
}
