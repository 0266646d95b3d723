// What the scenes share: the save-everything attribute mask, the black fog
// colour and the perspective set-up they all start from.
#pragma once
#include <GL/gl.h>

#include "display/frame.h"

extern const GLfloat fog_black[4];

// Texture matrix and projection reset, the projection given the field of
// view at 4:3 and planes 1 to 500; the model-view reset and left current.
void camera_perspective(double fov_degrees);
