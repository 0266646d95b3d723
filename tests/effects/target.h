// Test-side ownership of render targets, which the show itself never frees.
#pragma once
#include <GL/gl.h>

#include <memory>
#include <vector>

#include "effects/render_target.h"
#include "tests/support/gl_fixture.h"

struct TargetDeleter {
    void operator()(RenderTarget* target) const {
        glDeleteTextures(1, &target->texture);
        delete target;
    }
};
using Target = std::unique_ptr<RenderTarget, TargetDeleter>;

// Level `level` of a texture, rows from t = 0 up.
inline std::vector<Rgba> texture_texels(GLuint texture, int level = 0) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<Rgba> texels(static_cast<size_t>(width) * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

// Paints the frame's lower-left width x height pixels.
inline void paint_corner(int width, int height, float r, float g, float b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, height);
    test_gl_clear(r, g, b);
    glDisable(GL_SCISSOR_TEST);
}
