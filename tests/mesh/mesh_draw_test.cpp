/*
 * Draws one-quad meshes through material_apply and mesh_draw in a live GL context and checks both
 * the GL state left behind and the pixels read back. The fixture stages two JPEGs; each test then
 * writes a material file, and a mesh file that names it, before loading them, since loading goes
 * by file name. The first test calls material_apply alone and inspects the texture units, while
 * the others judge mesh_draw mainly by the colour of a few pixels.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "display/gl_ext.h"
#include "tests/mesh/mesh_files.h"
#include "tests/support/gl_fixture.h"

namespace {

const Rgb red_over_blue[2] = {{250, 10, 10}, {10, 10, 250}};
// Dark enough to be added to either band without clipping: 10 + 100 gives 110 in the green
// channel.
const Rgb green[1] = {{0, 100, 0}};

// White diffuse only, so a face turned to the light is lit exactly white.
KrmMaterial matte(const std::string& base, const std::string& environment) {
    return {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1.0f, 10.0f, base, environment};
}

class MeshGl : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        stage.put("bands.jpg", banded_jpeg(64, 64, red_over_blue));
        stage.put("green.jpg", banded_jpeg(16, 16, green));
    }
    void TearDown() override {
        // Client arrays are not attributes: mesh_draw leaves them on.
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY}) glDisableClientState(array);
        GlTest::TearDown();
    }
    // Each call overwrites the same m.krm, so a material must take all it needs from the file
    // while loading; the first test holds four made this way at once. The result is null if
    // loading fails, which callers assert against.
    MaterialPtr material(const std::string& base, const std::string& environment) {
        put_krm(stage, "m.krm", matte(base, environment));
        return MaterialPtr(material_load("m.krm"));
    }
    AssetStage stage;
};

struct UnitState {
    GLint enabled, binding, mode, gen_s, gen_t;
};

// Leaves unit 0 active whatever was active before, so a check of the active unit has to come
// before the first call.
UnitState unit_state(GLenum unit) {
    gl_ext.glActiveTextureARB(unit);
    // The -1 values are no texture name or mode, so a query that writes nothing cannot pass for
    // binding 0.
    UnitState s{glIsEnabled(GL_TEXTURE_2D), -1, -1, glIsEnabled(GL_TEXTURE_GEN_S), glIsEnabled(GL_TEXTURE_GEN_T)};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.binding);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.mode);
    gl_ext.glActiveTextureARB(GL_TEXTURE0_ARB);
    return s;
}

// Gives the enum, GL_TEXTURE0_ARB plus the index, not the index itself.
GLint active_unit() {
    GLint unit = -1;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    return unit;
}

}  // namespace

// The materials are applied one after another in the same context, so each must also switch off
// what the one before it switched on.
TEST_F(MeshGl, MaterialApplySetsBothUnits) {
    MaterialPtr both = material("bands.jpg", "green.jpg");
    // missing.jpg is never staged: a texture that cannot be loaded must not stop the material from
    // loading.
    MaterialPtr base_only = material("bands.jpg", "missing.jpg");
    MaterialPtr environment_only = material("", "green.jpg");
    MaterialPtr neither = material("missing.jpg", "");
    ASSERT_TRUE(both && base_only && environment_only && neither);
    // A texture field holds the GL name itself, or -1 for no texture.
    ASSERT_GE(both->base_texture, 0);
    ASSERT_GE(both->environment_texture, 0);
    ASSERT_NE(both->base_texture, base_only->base_texture) << "each material loads its own textures";
    EXPECT_EQ(neither->base_texture, -1);

    // Both are set to the opposite of what material_apply must leave, so the checks below cannot
    // pass by default.
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    material_apply(both.get());
    EXPECT_EQ(active_unit(), GL_TEXTURE0_ARB);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    UnitState unit0 = unit_state(GL_TEXTURE0_ARB), unit1 = unit_state(GL_TEXTURE1_ARB);
    EXPECT_TRUE(unit0.enabled);
    EXPECT_EQ(unit0.binding, both->base_texture);
    EXPECT_EQ(unit0.mode, GL_MODULATE);
    // The base picture uses the mesh's own texture coordinates; only the environment on unit 1 has
    // them generated.
    EXPECT_FALSE(unit0.gen_s);
    EXPECT_TRUE(unit1.enabled && unit1.gen_s && unit1.gen_t);
    EXPECT_EQ(unit1.binding, both->environment_texture);
    EXPECT_EQ(unit1.mode, GL_COMBINE_ARB);
    // Combine and generation modes belong to the active unit, so unit 1 is selected for the
    // queries and unit 0 put back.
    gl_ext.glActiveTextureARB(GL_TEXTURE1_ARB);
    GLint combine = -1, gen_mode = -1;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, &combine);
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &gen_mode);
    gl_ext.glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(combine, GL_ADD);
    EXPECT_EQ(gen_mode, GL_SPHERE_MAP);

    // The environment alone modulates the lit colour; unit 0 goes off.
    material_apply(environment_only.get());
    unit0 = unit_state(GL_TEXTURE0_ARB), unit1 = unit_state(GL_TEXTURE1_ARB);
    EXPECT_FALSE(unit0.enabled);
    EXPECT_EQ(unit0.binding, 0);
    EXPECT_TRUE(unit1.enabled);
    // With no base the mode must leave GL_COMBINE_ARB, or the environment would still be added to
    // the lit colour instead of multiplying it.
    EXPECT_EQ(unit1.mode, GL_MODULATE);

    // Neither texture: both units off.
    material_apply(neither.get());
    unit0 = unit_state(GL_TEXTURE0_ARB), unit1 = unit_state(GL_TEXTURE1_ARB);
    EXPECT_FALSE(unit0.enabled || unit1.enabled);
    EXPECT_EQ(unit1.binding, 0);

    // The file's specular alpha and the opacity reach the material colours.
    float ambient[4], specular[4];
    // Ambient is read from the front and specular from the back, then the other way round for the
    // tagged material, so both faces are covered.
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, specular);
    EXPECT_EQ(ambient[3], 1.0f);
    EXPECT_EQ(specular[3], 1.0f);
    put_krm(stage, "tagged.krm", tagged_material(0.5f));
    MaterialPtr tagged(material_load("tagged.krm"));
    ASSERT_TRUE(tagged);
    material_apply(tagged.get());
    glGetMaterialfv(GL_BACK, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    EXPECT_EQ(ambient[0], 0.5f);
    EXPECT_EQ(specular[2], 0.9f);
    EXPECT_EQ(specular[3], 0.25f);
    float shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, 32.0f);

    // Null changes nothing.
    glEnable(GL_COLOR_MATERIAL);
    material_apply(nullptr);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
}

// A unit quad facing the viewer and the light, drawn over the middle of the
// frame: its top half shows the picture's red band, its bottom half the blue
// one, each times the lit colour (white) plus the environment.
TEST_F(MeshGl, DrawsALitTexturedQuad) {
    // With both textures the top is white x {250, 10, 10} + {0, 100, 0} = {250, 110, 10}. The
    // environment alone multiplies instead: white x {0, 100, 0}.
    const struct {
        const char* base;
        const char* environment;
        Rgba top, bottom;
    } cases[] = {
        {"", "", {255, 255, 255, 255}, {255, 255, 255, 255}},
        {"bands.jpg", "", {250, 10, 10, 255}, {10, 10, 250, 255}},
        {"", "green.jpg", {0, 100, 0, 255}, {0, 100, 0, 255}},
        {"bands.jpg", "green.jpg", {250, 110, 10, 255}, {10, 110, 250, 255}},
    };
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);  // white, from the viewer's side
    glTranslatef(-0.5f, -0.5f, 0.0f);
    for (const auto& c : cases) {
        put_krm(stage, "m.krm", matte(c.base, c.environment));
        put_kro(stage, "quad.kro", unit_quad("m.krm"));
        LoadedMesh quad = load_mesh("quad.kro");
        ASSERT_TRUE(quad);
        test_gl_clear(0, 0, 0);
        mesh_draw(quad.get());
        std::string what = std::string(c.base) + " + " + c.environment;
        // y counts up from the bottom of the frame, whose middle is 240: 300 falls in the quad's
        // top half and 180 in its bottom half.
        Rgba top = test_gl_read_pixel(320, 300), bottom = test_gl_read_pixel(320, 180);
        // The tolerance leaves room for JPEG loss in the bands.
        EXPECT_TRUE(rgba_near(top, c.top, 10)) << what << ": " << testing::PrintToString(top);
        EXPECT_TRUE(rgba_near(bottom, c.bottom, 10)) << what << ": " << testing::PrintToString(bottom);
        EXPECT_EQ(test_gl_read_pixel(100, 240), (Rgba{0, 0, 0, 255})) << what << ": outside the quad";
    }
    // Everything the materials set is undone.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    // The last case turned both units on, so these show that mesh_draw puts back what
    // material_apply alone leaves set.
    EXPECT_FALSE(unit_state(GL_TEXTURE0_ARB).enabled);
    EXPECT_FALSE(unit_state(GL_TEXTURE1_ARB).enabled);
}

// Seen from behind the quad is culled.
TEST_F(MeshGl, DrawCullsBackFaces) {
    put_krm(stage, "m.krm", matte("", ""));
    put_kro(stage, "quad.kro", unit_quad("m.krm"));
    LoadedMesh quad = load_mesh("quad.kro");
    ASSERT_TRUE(quad);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The translation, given last, reaches the vertices first, so the quad turns about its own
    // centre. In the other order it would span x from -1.5 to -0.5 and miss the pixel read below,
    // which would then be black even without culling.
    glRotatef(180, 0, 1, 0);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    mesh_draw(quad.get());
    EXPECT_EQ(test_gl_read_pixel(320, 240), (Rgba{0, 0, 0, 255}));
    // A null mesh must be accepted; returning without a crash is the whole check.
    mesh_draw(nullptr);
}

// Normals are computed before drawing only when stale: zeroed normals draw
// black (unlit) on a clean mesh and are renewed, lit white, on a dirty one.
TEST_F(MeshGl, DrawRenewsStaleNormalsOnly) {
    put_krm(stage, "m.krm", matte("", ""));
    put_kro(stage, "quad.kro", unit_quad("m.krm"));
    LoadedMesh quad = load_mesh("quad.kro");
    ASSERT_TRUE(quad);
    // Deforming reads one mesh and writes another, so the loaded quad stays as the source and only
    // the copy is changed and drawn.
    MeshPtr copy(mesh_clone(quad.get()));
    ASSERT_TRUE(copy);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    const struct {
        bool deform;
        Rgba lit;
        float normal_z;
    } cases[] = {{false, {0, 0, 0, 255}, 0.0f}, {true, {255, 255, 255, 255}, 1.0f}};
    for (const auto& c : cases) {
        // Writing the array directly does not mark the normals stale, so in the clean case
        // mesh_draw must use the zeros as they are.
        for (uint32_t i = 0; i < copy->vertex_count * 3; ++i) copy->normals[i] = 0.0f;
        const float zero[3] = {0, 0, 0};
        // Zero vectors keep the quad over the pixel read below; the call is here to make the
        // normals stale.
        if (c.deform) mesh_deform(quad.get(), copy.get(), zero, zero, zero);
        test_gl_clear(0, 0, 0);
        mesh_draw(copy.get());
        EXPECT_EQ(copy->normals_dirty, 0);
        // Index 2 is the z of the first vertex's normal; renewed, it is 1 because the quad faces
        // along +z.
        EXPECT_EQ(copy->normals[2], c.normal_z);
        EXPECT_TRUE(rgba_near(test_gl_read_pixel(320, 240), c.lit, 2))
            << (c.deform ? "deformed: " : "clean: ") << testing::PrintToString(test_gl_read_pixel(320, 240));
    }
}

// A group without a material draws with the state before it: the previous
// group's material, or the caller's state for the first group (lit with GL's
// default material: 0.8 diffuse plus 0.2 x 0.2 ambient).
TEST_F(MeshGl, GroupsWithoutMaterialKeepTheStateBeforeThem) {
    put_krm(stage, "m.krm", matte("bands.jpg", ""));
    // The caller's grey is 0.8 + 0.2 x 0.2 = 0.84, and 0.84 x 255 is about 214.
    const Rgba red{250, 10, 10, 255}, blue{10, 10, 250, 255}, caller{214, 214, 214, 255};
    // none.krm is never written, so its group has no material. In the first case the upper left
    // inherits the bands and shows red; in the second the lower right is drawn before any material
    // and shows the caller's grey.
    const struct {
        const char* lower_right;
        const char* upper_left;
        Rgba lower_right_colour, upper_left_colour;
    } cases[] = {
        {"m.krm", "none.krm", blue, red},
        {"none.krm", "m.krm", caller, red},
    };
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glTranslatef(-0.5f, -0.5f, 0.0f);
    for (const auto& c : cases) {
        KroMesh mesh = unit_quad("");
        // The two triangles share the diagonal from corner 0 to corner 2. Their order matters: the
        // lower right is drawn first, so it is the one that can meet the caller's state.
        mesh.groups = {{c.lower_right, {0, 1, 2}}, {c.upper_left, {0, 2, 3}}};
        put_kro(stage, "halves.kro", mesh);
        LoadedMesh halves = load_mesh("halves.kro");
        ASSERT_TRUE(halves);
        test_gl_clear(0, 0, 0);
        mesh_draw(halves.get());
        // Each point lies clear of the diagonal through (320, 240): 80 right and 60 down for one,
        // 80 left and 60 up for the other.
        Rgba lower_right = test_gl_read_pixel(400, 180), upper_left = test_gl_read_pixel(240, 300);
        EXPECT_TRUE(rgba_near(lower_right, c.lower_right_colour, 10))
            << c.lower_right << ": " << testing::PrintToString(lower_right);
        EXPECT_TRUE(rgba_near(upper_left, c.upper_left_colour, 10))
            << c.upper_left << ": " << testing::PrintToString(upper_left);
    }
}
