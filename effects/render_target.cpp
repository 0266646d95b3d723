// Render targets: the lower-left corner of the back buffer copied into a texture.
#include "effects/render_target.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <new>
#include <vector>

#include "display/display.h"
#include "display/frame.h"

RenderTarget* render_target_create(int width, int height, float aspect, int repeat, int mipmapped) {
    // A texture of no texels, or of more than the frame holds, can never be
    // filled by a capture; such a target is refused rather than made broken.
    if (width <= 0 || height <= 0 || width > frame_width * render_scale || height > frame_height * render_scale)
        return nullptr;
    RenderTarget* target = new (std::nothrow) RenderTarget{0, width, height, aspect};
    if (!target)
        return nullptr;
    std::vector<unsigned char> zeros(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glGenTextures(1, &target->texture);
    glBindTexture(GL_TEXTURE_2D, target->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    GLint wrap = repeat ? GL_REPEAT : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mipmapped) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // Every later change of level 0, copies included, rebuilds the rest.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return target;
}

void render_target_begin(const RenderTarget* target) {
    if (target)
        glViewport(0, 0, target->width, target->height);
}

void render_target_capture(const RenderTarget* target) {
    if (!target)
        return;
    // Left enabled and bound: the feedback zoom draws on with it as it stands.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, target->texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, target->width, target->height);
    glViewport(0, 0, frame_width * render_scale, frame_height * render_scale);
}

void render_target_delete(RenderTarget* target) {
    if (!target)
        return;
    glDeleteTextures(1, &target->texture);
    delete target;
}
