#include "tools/content/meshes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {

constexpr float kPi = 3.14159265358979f;

uint32_t vertex_add(KroMesh& mesh, float x, float y, float z, float s, float t) {
    uint32_t index = static_cast<uint32_t>(mesh.positions.size() / 3);
    mesh.positions.insert(mesh.positions.end(), {x, y, z});
    mesh.texcoords.insert(mesh.texcoords.end(), {s, t});
    return index;
}

void triangle_add(KroGroup& group, uint32_t a, uint32_t b, uint32_t c) { group.indices.insert(group.indices.end(), {a, b, c}); }

// One cap as a fan around its centre; `up` says which way it faces.
void cap_add(KroMesh& mesh, KroGroup& group, float radius, float y, int segments, bool up) {
    uint32_t centre = vertex_add(mesh, 0, y, 0, 0.5f, 0.5f);
    uint32_t first = centre + 1;
    for (int i = 0; i < segments; ++i) {
        float a = 2 * kPi * i / segments;
        vertex_add(mesh, radius * std::cos(a), y, -radius * std::sin(a), 0.5f + 0.5f * std::cos(a),
                   0.5f - 0.5f * std::sin(a));
    }
    for (int i = 0; i < segments; ++i) {
        uint32_t a = first + i, b = first + (i + 1) % segments;
        // Angles grow counter-clockwise seen from above (x towards -z), so the top
        // keeps that order and the bottom reverses it.
        if (up)
            triangle_add(group, centre, a, b);
        else
            triangle_add(group, centre, b, a);
    }
}

}  // namespace

KroMesh cylinder_make(float radius, float height, int segments, int rings) {
    KroMesh mesh;
    KroGroup side{"cylinder_side.krm", {}};
    KroGroup caps{"cylinder_cap.krm", {}};
    // The seam column is doubled so the wrapping texture runs 0..2 around without a jump.
    for (int r = 0; r <= rings; ++r) {
        float y = height * (0.5f - static_cast<float>(r) / rings);
        for (int i = 0; i <= segments; ++i) {
            float a = 2 * kPi * i / segments;
            vertex_add(mesh, radius * std::cos(a), y, -radius * std::sin(a), 2.0f * i / segments,
                       static_cast<float>(r) / rings);
        }
    }
    int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int i = 0; i < segments; ++i) {
            uint32_t top_left = r * row + i, top_right = top_left + 1;
            uint32_t bottom_left = top_left + row, bottom_right = bottom_left + 1;
            // Seen from outside, angle grows to the right and rows go down.
            triangle_add(side, top_left, bottom_left, bottom_right);
            triangle_add(side, top_left, bottom_right, top_right);
        }
    cap_add(mesh, caps, radius, 0.5f * height, segments, true);
    cap_add(mesh, caps, radius, -0.5f * height, segments, false);
    mesh.groups.push_back(std::move(side));
    mesh.groups.push_back(std::move(caps));
    return mesh;
}

KroMesh sphere_make(float radius, int subdivisions) {
    KroMesh mesh;
    std::vector<float> unit;  // unit directions, three per vertex
    auto add_unit = [&](float x, float y, float z) {
        float l = std::sqrt(x * x + y * y + z * z);
        unit.insert(unit.end(), {x / l, y / l, z / l});
        return static_cast<uint32_t>(unit.size() / 3 - 1);
    };
    const float p = (1.0f + std::sqrt(5.0f)) / 2.0f;
    const float corners[12][3] = {{-1, p, 0}, {1, p, 0}, {-1, -p, 0}, {1, -p, 0}, {0, -1, p}, {0, 1, p},
                                  {0, -1, -p}, {0, 1, -p}, {p, 0, -1}, {p, 0, 1}, {-p, 0, -1}, {-p, 0, 1}};
    for (const auto& c : corners) add_unit(c[0], c[1], c[2]);
    std::vector<uint32_t> faces = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4,
                                   11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8,
                                   3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int level = 0; level < subdivisions; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        auto midpoint = [&](uint32_t a, uint32_t b) {
            std::pair<uint32_t, uint32_t> key(std::min(a, b), std::max(a, b));
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            uint32_t m = add_unit(unit[3 * a] + unit[3 * b], unit[3 * a + 1] + unit[3 * b + 1],
                                  unit[3 * a + 2] + unit[3 * b + 2]);
            midpoints.emplace(key, m);
            return m;
        };
        std::vector<uint32_t> finer;
        for (size_t f = 0; f < faces.size(); f += 3) {
            uint32_t a = faces[f], b = faces[f + 1], c = faces[f + 2];
            uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces.swap(finer);
    }
    // Shared vertices, no seam: the sphere's material has no base texture, so its
    // texture coordinates (a plain longitude/latitude wrap) are never sampled
    // across the seam, and the normals stay smooth all round.
    for (size_t v = 0; v < unit.size(); v += 3) {
        float x = unit[v], y = unit[v + 1], z = unit[v + 2];
        vertex_add(mesh, radius * x, radius * y, radius * z, 0.5f + std::atan2(x, z) / (2 * kPi),
                   std::acos(std::fmax(-1.0f, std::fmin(1.0f, y))) / kPi);
    }
    mesh.groups.push_back({"sphere.krm", std::move(faces)});
    return mesh;
}

const NamedMaterial kMaterials[3] = {
    // Brushed panels with a dim chrome sheen added on top.
    {"cylinder_side.krm",
     {{0.25f, 0.24f, 0.23f}, {0.85f, 0.82f, 0.78f}, {0.9f, 0.9f, 0.9f}, 1.0f, 40.0f, "cylinder_panel.jpg",
      "chrome_env.jpg"}},
    {"cylinder_cap.krm",
     {{0.25f, 0.22f, 0.2f}, {0.9f, 0.8f, 0.7f}, {0.9f, 0.9f, 0.9f}, 1.0f, 30.0f, "cylinder_cap.jpg",
      "chrome_env.jpg"}},
    // Only the environment: the lit colour times a bright, colourful reflection.
    {"sphere.krm",
     {{0.35f, 0.35f, 0.4f}, {0.95f, 0.95f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 60.0f, "", "sphere_env.jpg"}},
};
