// Start-up costs of pictures (decode, and decode with mipmaps into a texture)
// and the per-frame cost of the wobbling sphere (deform plus normals).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "assets/picture.h"
#include "mesh/mesh.h"
#include "platform/picture_codec.h"
#include "tests/support/gl_fixture.h"

namespace {

// A photo-like 640x480 picture (smooth gradients with some noise) in
// data/bench.jpg of a fresh working folder.
bool stage_picture() {
    // The asset opener looks for data/ relative to the working folder, so the process has to move
    // into this root. The name is fixed, which lets main remove the folder by the same path
    // afterwards.
    std::filesystem::path root = std::filesystem::temp_directory_path() / "tusse-bench-assets";
    std::filesystem::create_directories(root / "data");
    std::filesystem::current_path(root);
    const int32_t w = 640, h = 480;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    uint32_t noise = 12345;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // A linear congruential step that wraps modulo 2^32. The seed is fixed, so every run
            // encodes and decodes the same picture.
            noise = noise * 1664525u + 1013904223u;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            // The xor binds loosest here, and noise >> 28 is 0 to 15, so the noise only disturbs
            // the low four bits of the gradient. At x = 320 the gradient is 127, and noise of 15
            // turns it into 112.
            p[0] = static_cast<uint8_t>(x * 255 / w ^ (noise >> 28));
            p[1] = static_cast<uint8_t>(y * 255 / h);
            p[2] = static_cast<uint8_t>(128 + 127 * std::sin(x * 0.05f + y * 0.03f));
        }
    }
    std::vector<uint8_t> jpeg;
    if (!picture_codec_encode(pixels.data(), w, h, 90, &jpeg)) return false;
    FILE* out = std::fopen("data/bench.jpg", "wb");
    if (!out) return false;
    bool ok = std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size();
    // fclose comes first in the test so that the file is closed even after a short write, and a
    // failed final flush counts as failure too.
    return std::fclose(out) == 0 && ok;
}

void BM_PictureDecode640x480(benchmark::State& state) {
    for (auto _ : state) {
        uint8_t* pixels = nullptr;
        if (!picture_decode("bench.jpg", &pixels, nullptr, nullptr)) state.SkipWithError("decode failed");
        std::free(pixels);
    }
}

void BM_TextureLoad640x480(benchmark::State& state) {
    if (!test_gl_open()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        GLuint texture = static_cast<GLuint>(texture_load("bench.jpg", 0));
        // Waits for the upload to complete, so its cost falls inside this iteration. Deleting the
        // texture is timed as well, but keeps textures from piling up over the run.
        glFinish();
        glDeleteTextures(1, &texture);
    }
}

// A UV sphere of rings x segments vertices on the unit sphere.
Mesh* make_sphere(uint32_t rings, uint32_t segments) {
    // calloc leaves whatever is not filled in below at zero; the texture coordinates stay that
    // way, since only positions and triangles matter here.
    auto* mesh = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
    uint32_t n = rings * segments;
    mesh->vertex_count = n;
    mesh->positions = static_cast<float*>(std::calloc(n * 3, sizeof(float)));
    mesh->normals = static_cast<float*>(std::calloc(n * 3, sizeof(float)));
    mesh->texcoords = static_cast<float*>(std::calloc(n * 2, sizeof(float)));
    for (uint32_t r = 0; r < rings; ++r) {
        // The half-ring offset keeps every ring off the poles, so none shrinks to a point. With 50
        // rings the first lies at 1.8 degrees and the last at 178.2, leaving a small open hole at
        // each end.
        float theta = std::numbers::pi_v<float> * (r + 0.5f) / rings;
        for (uint32_t s = 0; s < segments; ++s) {
            float phi = 2 * std::numbers::pi_v<float> * s / segments;
            float* p = &mesh->positions[(r * segments + s) * 3];
            p[0] = std::sin(theta) * std::cos(phi), p[1] = std::cos(theta), p[2] = std::sin(theta) * std::sin(phi);
        }
    }
    mesh->group_count = 1;
    mesh->groups = static_cast<MeshGroup*>(std::calloc(1, sizeof(MeshGroup)));
    MeshGroup& group = mesh->groups[0];
    // Each gap between two rings holds one quad per segment, cut into two triangles: 50 rings of
    // 100 give 49 * 100 * 2 = 9800. At least one ring is needed, or rings - 1 wraps around.
    group.triangle_count = (rings - 1) * segments * 2;
    group.indices = static_cast<uint32_t*>(std::calloc(group.triangle_count * 3, sizeof(uint32_t)));
    uint32_t* index = group.indices;
    for (uint32_t r = 0; r + 1 < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            // The modulo closes the seam: with 100 segments, the last column (s = 99) takes column
            // 0 of its own ring as its neighbour. No duplicate column of vertices is needed.
            uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
            uint32_t c = a + segments, d = b + segments;
            *index++ = a, *index++ = b, *index++ = c;
            *index++ = b, *index++ = d, *index++ = c;
        }
    }
    mesh_compute_normals(mesh);
    return mesh;
}

void BM_SphereDeformAndNormals5000(benchmark::State& state) {
    Mesh* sphere = make_sphere(50, 100);
    Mesh* wobble = mesh_clone(sphere);
    const float frequency[3] = {4, 4, 4};
    const float amplitude[3] = {0.3f, 0.3f, 0.3f};
    float t = 0;
    for (auto _ : state) {
        // The three axes advance at different rates, so the shape keeps changing from one
        // iteration to the next. The step of 0.016 is about one frame at 60 frames a second.
        const float phase[3] = {t, t * 1.3f, t * 0.7f};
        mesh_deform(sphere, wobble, phase, frequency, amplitude);
        mesh_compute_normals(wobble);
        benchmark::DoNotOptimize(wobble->normals[0]);
        t += 0.016f;
    }
    // Read before the meshes are freed: 5000 vertices and 9800 triangles.
    state.counters["vertices"] = sphere->vertex_count;
    state.counters["triangles"] = sphere->groups[0].triangle_count;
    mesh_free(wobble);
    mesh_free(sphere);
}

}  // namespace

BENCHMARK(BM_PictureDecode640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureLoad640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereDeformAndNormals5000)->Unit(benchmark::kMicrosecond);

// A main of its own instead of BENCHMARK_MAIN, because the picture must be on disk before the
// first benchmark runs and the folder has to go afterwards.
int main(int argc, char** argv) {
    std::filesystem::path previous = std::filesystem::current_path();
    if (!stage_picture()) {
        std::fprintf(stderr, "cannot stage the bench picture\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Leaves the staged folder before removing it, so the process is not standing in a deleted
    // directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "tusse-bench-assets");
    return 0;
}
