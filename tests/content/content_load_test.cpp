// The show's own picture and mesh loaders take every built picture and mesh,
// once from the archive alone and once from the loose files alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/picture.h"
#include "mesh/material.h"
#include "mesh/mesh.h"
#include "tests/content/content_stage.h"
#include "tests/support/gl_fixture.h"

namespace {

bool power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

class ContentLoadTest : public GlTest, public ::testing::WithParamInterface<ContentSource> {
protected:
    void SetUp() override {
        GlTest::SetUp();
        content_stage_fill(stage_, GetParam());
    }

    AssetStage stage_;
};

// Every vertex's normal (as mesh_load computes it from the triangles) points away
// from the object's centre: the triangles run counter-clockwise seen from outside.
void expect_facing_outwards(const Mesh& mesh) {
    uint32_t inward = 0;
    for (uint32_t v = 0; v < mesh.vertex_count; ++v) {
        const float* p = &mesh.positions[3 * v];
        const float* n = &mesh.normals[3 * v];
        if (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] <= 0) ++inward;
    }
    EXPECT_EQ(inward, 0u);
}

void free_mesh_and_materials(Mesh* mesh) {
    for (uint32_t g = 0; g < mesh->group_count; ++g) material_free(mesh->groups[g].material);
    mesh_free(mesh);
}

}  // namespace

TEST_P(ContentLoadTest, PicturesAreFullScreenAndBecomeTextures) {
    for (const char* name : {"loading.jpg", "fjomp.jpg", "yo_plus.jpg", "tusse.jpg", "veldig_kule.jpg", "greets.jpg",
                             "mothefuckas.jpg"}) {
        SCOPED_TRACE(name);
        uint8_t* pixels = nullptr;
        int32_t width = 0, height = 0;
        ASSERT_EQ(picture_decode(name, &pixels, &width, &height), 1);
        free(pixels);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        int texture = texture_load(name, 0);
        EXPECT_NE(texture, -1);
        GLuint id = static_cast<GLuint>(texture);
        glDeleteTextures(1, &id);
    }
}

TEST_P(ContentLoadTest, CylinderHasBaseAndEnvironmentTexturesOnEveryGroup) {
    Mesh* cylinder = mesh_load("cylinder01.kro");
    ASSERT_NE(cylinder, nullptr);
    EXPECT_GE(cylinder->group_count, 1u);
    for (uint32_t g = 0; g < cylinder->group_count; ++g) {
        const Material* material = cylinder->groups[g].material;
        ASSERT_NE(material, nullptr) << "group " << g;
        EXPECT_NE(material->base_texture, -1) << "group " << g;
        EXPECT_NE(material->environment_texture, -1) << "group " << g;
    }
    expect_facing_outwards(*cylinder);
    free_mesh_and_materials(cylinder);
}

TEST_P(ContentLoadTest, SphereIsSmoothWithAnEnvironmentTextureOnly) {
    Mesh* sphere = mesh_load("sphere01.kro");
    ASSERT_NE(sphere, nullptr);
    // Enough vertices for the deformation's waves to read as bulges.
    EXPECT_GE(sphere->vertex_count, 2000u);
    ASSERT_EQ(sphere->group_count, 1u);
    const Material* material = sphere->groups[0].material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->base_texture, -1);
    EXPECT_NE(material->environment_texture, -1);
    expect_facing_outwards(*sphere);
    free_mesh_and_materials(sphere);
}

TEST_P(ContentLoadTest, MaterialTexturesHavePowerOfTwoSides) {
    for (const char* name : {"cylinder_panel.jpg", "cylinder_cap.jpg", "chrome_env.jpg", "sphere_env.jpg"}) {
        SCOPED_TRACE(name);
        uint8_t* pixels = nullptr;
        int32_t width = 0, height = 0;
        ASSERT_EQ(picture_decode(name, &pixels, &width, &height), 1);
        free(pixels);
        EXPECT_TRUE(power_of_two(width) && power_of_two(height)) << width << "x" << height;
    }
}

INSTANTIATE_TEST_SUITE_P(From, ContentLoadTest, ::testing::Values(ContentSource::archive, ContentSource::loose),
                         [](const auto& info) { return std::string(content_source_name(info.param)); });
