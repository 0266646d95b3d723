// The show's frame and what drawing into it saves, for the display, the
// effects, the meshes, the scenes and the tools that make or take frames.
#pragma once

// The frame at render scale 1: the display mode's size. At render scale N
// it is drawn N times finer each way.
constexpr int frame_width = 640;
constexpr int frame_height = 480;

// The mask every drawing operation pushes: every attribute group of GL 1.1
// (that header's GL_ALL_ATTRIB_BITS). Later headers give GL_ALL_ATTRIB_BITS
// more bits, so it is said here and not taken from whichever header is found.
constexpr unsigned all_attrib_bits = 0xFFFFF;
