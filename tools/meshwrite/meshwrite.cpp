#include "tools/meshwrite/meshwrite.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Both formats are little-endian whatever the host.
void put_u32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void put_magic(std::vector<uint8_t>* out, const char (&magic)[5]) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(magic[i]));
}

void put_f32(std::vector<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put_u32(out, bits);
}

void put_floats(std::vector<uint8_t>* out, std::span<const float> values) {
    for (float v : values) put_f32(out, v);
}

bool put_name(std::vector<uint8_t>* out, const std::string& name) {
    if (name.find('\0') != std::string::npos) return false;
    out->insert(out->end(), name.begin(), name.end());
    out->push_back(0);
    return true;
}

bool fits_u32(size_t count) { return count <= std::numeric_limits<uint32_t>::max(); }

}  // namespace

bool kro_encode(const KroMesh& mesh, std::vector<uint8_t>* out) {
    out->clear();
    size_t vertex_count = mesh.positions.size() / 3;
    bool ok = mesh.positions.size() % 3 == 0 && mesh.texcoords.size() == vertex_count * 2 &&
              fits_u32(vertex_count) && fits_u32(mesh.groups.size());
    if (ok) {
        put_magic(out, "KRO0");
        put_u32(out, static_cast<uint32_t>(vertex_count));
        put_floats(out, mesh.positions);
        put_floats(out, mesh.texcoords);
        put_u32(out, static_cast<uint32_t>(mesh.groups.size()));
    }
    for (size_t g = 0; ok && g < mesh.groups.size(); ++g) {
        const KroGroup& group = mesh.groups[g];
        ok = group.indices.size() % 3 == 0 && fits_u32(group.indices.size() / 3) && put_name(out, group.material);
        if (!ok) break;
        put_u32(out, static_cast<uint32_t>(group.indices.size() / 3));
        for (uint32_t index : group.indices) {
            ok = ok && index < vertex_count;
            put_u32(out, index);
        }
    }
    if (!ok) out->clear();
    return ok;
}

bool krm_encode(const KrmMaterial& material, std::vector<uint8_t>* out) {
    out->clear();
    put_magic(out, "KRM0");
    put_floats(out, material.ambient);
    put_floats(out, material.diffuse);
    put_floats(out, material.specular);
    put_f32(out, material.specular_alpha);
    put_f32(out, material.shininess);
    bool ok = put_name(out, material.base_texture) && put_name(out, material.environment_texture);
    if (!ok) out->clear();
    return ok;
}

bool meshwrite_save(const char* path, std::span<const uint8_t> bytes) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}
