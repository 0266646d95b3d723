// Pictures decoded from assets, and the mip-mapped textures made from them.
#include "assets/picture.h"

#include <cstdlib>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "assets/memfile.h"
#include "platform/picture_codec.h"

int picture_decode(const char* name, uint8_t** pixels, int32_t* width, int32_t* height) {
    MemFile* file = asset_open(name);
    if (!file) return 0;
    int32_t w, h;
    bool ok = picture_codec_decode(file->data, file->size, pixels, &w, &h);
    memfile_free(file);
    if (width) *width = w;
    if (height) *height = h;
    return ok ? 1 : 0;
}

int texture_load(const char* name, int repeat) {
    uint8_t* pixels;
    int32_t width, height;
    if (!picture_decode(name, &pixels, &width, &height)) return -1;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Environment state belongs to the active unit, not the texture: every
    // load leaves that unit modulating.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    // Three components: the spare byte never reaches the texture, which
    // therefore samples with alpha 1. GLU scales other sizes to powers of two.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    std::free(pixels);
    return static_cast<int>(texture);
}
