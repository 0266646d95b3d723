// The frame in a framebuffer of the layer's own, for a window system that
// shows it enlarged (a page sizes its canvas in device pixels). The show
// draws, copies and reads there as it would in framebuffer 0; presenting
// repeats each pixel a whole number of times, then filters only for what is
// left, with two blits, into ES's framebuffer 0. Where the window system
// shows framebuffer 0 at the frame's own size, the show draws there
// directly: a blit per frame costs a software renderer more than the
// browser's filtering as it shows the canvas.
#include "platform/gles/es.h"
#include "platform/gles/layer.h"

namespace {

void target_delete(LayerTarget* target) {
    es.DeleteFramebuffers(1, &target->framebuffer);
    es_framebuffer_deleted(target->framebuffer);
    es.DeleteRenderbuffers(1, &target->colour);
    if (target->depth)
        es.DeleteRenderbuffers(1, &target->depth);
    *target = LayerTarget{};
}

GLuint storage_make(GLenum format, int width, int height) {
    GLuint renderbuffer = 0;
    es.GenRenderbuffers(1, &renderbuffer);
    es.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    es.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return renderbuffer;
}

// RGBA8, as the show's frame is (copies into RGBA textures need alpha);
// depth and stencil as asked, in ES's one combined format where both are.
bool target_make(LayerTarget* target, int width, int height, int depth_bits, int stencil_bits) {
    *target = LayerTarget{0, 0, 0, width, height};
    es.GenFramebuffers(1, &target->framebuffer);
    es_framebuffer(GL_FRAMEBUFFER, target->framebuffer);
    target->colour = storage_make(GL_RGBA8, width, height);
    es.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target->colour);
    if (stencil_bits > 0) {
        target->depth = storage_make(GL_DEPTH24_STENCIL8, width, height);
        es.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target->depth);
    } else if (depth_bits > 0) {
        target->depth = storage_make(GL_DEPTH_COMPONENT24, width, height);
        es.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depth);
    }
    es.BindRenderbuffer(GL_RENDERBUFFER, 0);
    return es.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Blits read colour from the bound read framebuffer; the scissor would cut them.
void blit(GLuint from, int from_width, int from_height, GLuint to, int to_width, int to_height, GLenum filter) {
    es_framebuffer(GL_READ_FRAMEBUFFER, from);
    es_framebuffer(GL_DRAW_FRAMEBUFFER, to);
    es.BlitFramebuffer(0, 0, from_width, from_height, 0, 0, to_width, to_height, GL_COLOR_BUFFER_BIT, filter);
}

}  // namespace

bool layer_frame_size(int width, int height, int depth_bits, int stencil_bits) {
    if (!layer_ready() || width <= 0 || height <= 0)
        return false;
    LayerFrame& f = layer.frame;
    if (f.frame.framebuffer)
        target_delete(&f.frame);
    if (f.enlarged.framebuffer)
        target_delete(&f.enlarged);
    f.depth_bits = depth_bits;
    f.stencil_bits = stencil_bits;
    f.in_target = target_make(&f.frame, width, height, depth_bits, stencil_bits);
    if (!f.in_target)
        target_delete(&f.frame);
    layer_frame_bind();
    return f.in_target;
}

void layer_frame_bind() {
    es_framebuffer(GL_FRAMEBUFFER, layer.frame.in_target ? layer.frame.frame.framebuffer : 0);
}

void layer_frame_remake() {
    LayerFrame& f = layer.frame;
    if (!f.frame.framebuffer)
        return;
    // Dead objects on WebGL, whose lost context took them; live ones elsewhere.
    if (!layer.webgl) {
        target_delete(&f.enlarged);
        target_delete(&f.frame);
    }
    const int width = f.frame.width, height = f.frame.height;
    f.enlarged = LayerTarget{};
    if (!target_make(&f.frame, width, height, f.depth_bits, f.stencil_bits)) {
        target_delete(&f.frame);
        f.in_target = false;
    }
    layer_frame_bind();
}

void layer_frame_present(int width, int height, int whole) {
    LayerFrame& f = layer.frame;
    if (!layer_ready() || !f.frame.framebuffer || width <= 0 || height <= 0)
        return;
    whole = whole < 1 ? 1 : whole;
    const bool exact = width == f.frame.width * whole && height == f.frame.height * whole;
    const bool direct = exact && whole == 1;
    if (direct && !f.in_target)
        return;  // drawn where it is shown
    es_enable(GL_SCISSOR_TEST, false);
    if (!f.in_target) {
        // Drawn in framebuffer 0 while the window system made it larger:
        // this frame's pixels are at its corner.
        blit(0, f.frame.width, f.frame.height, f.frame.framebuffer, f.frame.width, f.frame.height, GL_NEAREST);
    }
    const LayerTarget* from = &f.frame;
    if (!exact && whole > 1) {
        const int big_width = f.frame.width * whole, big_height = f.frame.height * whole;
        if (f.enlarged.width != big_width || f.enlarged.height != big_height) {
            if (f.enlarged.framebuffer)
                target_delete(&f.enlarged);
            if (!target_make(&f.enlarged, big_width, big_height, 0, 0))
                target_delete(&f.enlarged);
        }
        if (f.enlarged.framebuffer) {
            blit(f.frame.framebuffer, f.frame.width, f.frame.height, f.enlarged.framebuffer, big_width, big_height,
                 GL_NEAREST);
            from = &f.enlarged;
        }
    }
    blit(from->framebuffer, from->width, from->height, 0, width, height, exact ? GL_NEAREST : GL_LINEAR);
    f.in_target = !direct;
    layer_frame_bind();
}

bool layer_frame_read(uint8_t* rgba, int width, int height) {
    const LayerTarget& frame = layer.frame.frame;
    if (!layer_ready() || !frame.framebuffer || width != frame.width || height != frame.height)
        return false;
    // In framebuffer 0 the frame is at its corner, as in the target.
    layer_frame_bind();
    // Tightly packed whatever the show set; its pack store goes back after.
    es.PixelStorei(GL_PACK_ALIGNMENT, 4);
    es.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    es.PixelStorei(GL_PACK_SKIP_ROWS, 0);
    es.PixelStorei(GL_PACK_SKIP_PIXELS, 0);
    es.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    layer_pixel_store_apply();
    return true;
}
