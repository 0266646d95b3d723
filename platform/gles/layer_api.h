// The layer's face to the window back ends that draw with it: the context
// they made current, the frame they show and the entry points they hand out.
// Its state stays in layer.h.
#pragma once
#include <GL/gl.h>

#include <cstdint>

// What the layer has sent ES since the counts were last read.
struct EsCounts {
    uint64_t calls, draws;
};

// False when no ES 3.0 context is current; sets the layer up for a new one.
// Every GL call but those that give vertices starts here, and so the
// glBegin/glEnd blocks waiting to be drawn go to ES first, with the state
// they were given in.
bool layer_ready();
// layer_ready without drawing the waiting blocks: for glBegin, glEnd and the
// vertex, colour, normal and texture coordinate calls, which change nothing
// the waiting blocks draw with.
bool layer_current();
// The waiting glBegin/glEnd blocks drawn.
void layer_flush();
// The frame is whole: the waiting blocks drawn and the frame's counts kept.
void layer_frame_end();
// The ES calls and draws of the last whole frame.
EsCounts layer_frame_counts();
// The window system's news: `current` is now current (null for none); a
// deleted context's objects are gone even if its handle comes back. Asking
// EGL on every call instead costs a system call each (the dispatcher's fork check).
void layer_context_changed(const void* current, bool context_deleted);
// The context's objects were lost and it was given back: remakes every ES
// object the layer made (programs, buffers, the vertex array, the textures
// with the texels the show uploaded; render targets get their sizes back and
// refill on the next frame) and puts ES's state back.
void layer_context_restored();

// The show's frame drawn into a framebuffer of the layer's own, `width` x
// `height` with the depth and stencil bits asked for, instead of ES's
// framebuffer 0, which then gets it enlarged by layer_frame_present. False
// when ES cannot make it (the frame stays in framebuffer 0).
bool layer_frame_size(int width, int height, int depth_bits, int stencil_bits);
// The frame onto ES's framebuffer 0 at `width` x `height`: each pixel
// repeated `whole` times each way, then filtered for what is left. At the
// frame's own size (whole 1) the next frames are drawn in framebuffer 0
// itself, which saves the blit.
void layer_frame_present(int width, int height, int whole);
// The frame's pixels, RGBA bottom row first, into `rgba` (its width x
// height x 4 bytes); false without a frame of the layer's own.
bool layer_frame_read(uint8_t* rgba, int width, int height);

// Records the first error since glGetError last read one.
void layer_error(GLenum error);

// The layer's extension entry points by GL name; null for any other name.
void* layer_proc_address(const char* name);
