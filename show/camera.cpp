#include "show/camera.h"

#include <GL/glu.h>

const GLfloat fog_black[4] = {0.0f, 0.0f, 0.0f, 0.0f};

void camera_perspective(double fov_degrees)
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect goes through a float first: GLU receives 1.3333333730697632.
    gluPerspective(fov_degrees, static_cast<double>(4.0f / 3.0f), 1.0, 500.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
