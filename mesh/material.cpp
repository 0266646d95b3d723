// KRM materials: loaded while a mesh loads, turned into GL state before each
// group of the mesh is drawn.
#include "mesh/material.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <GL/gl.h>
#include <GL/glext.h>

#include "assets/memfile.h"
#include "assets/picture.h"
#include "display/gl_ext.h"
#include "mesh/mesh_alloc.h"

namespace {

// Colours, specular alpha and shininess: eleven floats after the magic.
bool read_colours(MemFile* file, Material* material) {
    return memfile_read(material->ambient, 12, 1, file) == 1 && memfile_read(material->diffuse, 12, 1, file) == 1 &&
           memfile_read(material->specular, 12, 1, file) == 1 &&
           memfile_read(&material->specular_alpha, 4, 1, file) == 1 &&
           memfile_read(&material->shininess, 4, 1, file) == 1;
}

void bind_unit(GLenum unit, int32_t texture) {
    gl_ext.glActiveTextureARB(unit);
    glBindTexture(GL_TEXTURE_2D, texture < 0 ? 0 : static_cast<GLuint>(texture));
    if (texture < 0) glDisable(GL_TEXTURE_2D);
}

}  // namespace

Material* material_load(const char* name) {
    MemFile* file = asset_open(name);
    if (!file) return nullptr;
    char magic[4];
    auto* material = mesh_alloc<Material>(1);
    char* base_name = nullptr;
    char* environment_name = nullptr;
    // A file that ends early is refused, rather than leaving colours unread.
    bool ok = material && memfile_read(magic, 4, 1, file) == 1 && std::memcmp(magic, "KRM0", 4) == 0 &&
              read_colours(file, material) && (base_name = memfile_read_string(file)) &&
              (environment_name = memfile_read_string(file));
    memfile_free(file);
    if (ok) {
        material->two_sided = 0;
        material->opacity = 1.0f;
        // Texture names are used as stored, without the mesh's folder.
        material->base_texture = texture_load(base_name, 1);
        material->environment_texture = texture_load(environment_name, 1);
    } else {
        std::free(material);
        material = nullptr;
    }
    std::free(base_name);
    std::free(environment_name);
    return material;
}

void material_apply(const Material* material) {
    if (!material) return;
    const float ambient[4] = {material->ambient[0], material->ambient[1], material->ambient[2], material->opacity};
    const float diffuse[4] = {material->diffuse[0], material->diffuse[1], material->diffuse[2], material->opacity};
    const float specular[4] = {material->specular[0], material->specular[1], material->specular[2],
                               material->specular_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material->shininess);
    // Otherwise the current colour would override the values above.
    glDisable(GL_COLOR_MATERIAL);

    // Unit 0's mode stays modulate (texture_load leaves it so): the base
    // texture multiplies the lit colour.
    bind_unit(GL_TEXTURE0_ARB, material->base_texture);
    if (material->base_texture >= 0) glEnable(GL_TEXTURE_2D);

    // Unit 1 adds a sphere-mapped environment on top of unit 0's result, or
    // modulates the lit colour when there is no base texture.
    bind_unit(GL_TEXTURE1_ARB, material->environment_texture);
    if (material->environment_texture >= 0) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        if (material->base_texture < 0) {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        } else {
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
        }
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glEnable(GL_TEXTURE_2D);
    }
    // Later texture calls and the mesh's coordinate array address unit 0.
    gl_ext.glActiveTextureARB(GL_TEXTURE0_ARB);

    if (material->two_sided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
}

void material_free(Material* material) {
    if (!material) return;
    for (int32_t texture : {material->base_texture, material->environment_texture}) {
        if (texture >= 0) {
            auto name = static_cast<GLuint>(texture);
            glDeleteTextures(1, &name);
        }
    }
    std::free(material);
}
