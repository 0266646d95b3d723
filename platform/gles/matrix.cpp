// The three matrix stacks (texture's per unit) and GL's matrix calls.
#include <cmath>

#include "platform/gles/layer.h"

// Matrices are column-major, so the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
void mat_identity(Mat4* out) {
    for (int i = 0; i < 16; ++i)
        out->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Gives a * b, so a vector meets b first and then a. The product is built in a local, which lets a
// caller assign it over either operand.
Mat4 mat_multiply(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            out.m[column * 4 + row] = sum;
        }
    return out;
}

// in and out must not overlap: out[0] is written before the later rows read in[0]. A translation
// by (1, 2, 3) takes (0, 0, 0, 1) to (1, 2, 3, 1), but leaves (5, 0, 0, 0) alone.
void mat_transform(const Mat4& m, const float in[4], float out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] = m.m[row] * in[0] + m.m[4 + row] * in[1] + m.m[8 + row] * in[2] + m.m[12 + row] * in[3];
}

// Drops whatever was pushed and leaves one identity. That base entry is what lets the rest of the
// code call back() without checking for an empty stack.
static void stack_reset(MatrixStack* stack, int capacity) {
    Mat4 identity;
    mat_identity(&identity);
    stack->items.assign(1, identity);
    stack->capacity = capacity;
}

// Has to run before the first matrix call or query, as these read the top entry of a stack
// unconditionally.
void layer_matrices_reset() {
    stack_reset(&layer.modelview, layer_modelview_depth);
    stack_reset(&layer.projection, layer_projection_depth);
    for (MatrixStack& stack : layer.texture)
        stack_reset(&stack, layer_texture_depth);
}

MatrixStack* layer_current_stack() {
    switch (layer.s.matrix_mode) {
    case GL_PROJECTION:
        return &layer.projection;
    case GL_TEXTURE:
        // The unit is looked up at each call, so changing the active unit redirects later
        // GL_TEXTURE matrix calls to another stack.
        return &layer.texture[layer.s.active_unit];
    default:
        return &layer.modelview;
    }
}

// The current stack when matrix calls are allowed now; null otherwise.
static MatrixStack* writable_stack() {
    if (!layer_ready())
        return nullptr;
    // GL forbids matrix changes between glBegin and glEnd.
    if (layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return nullptr;
    }
    return layer_current_stack();
}

// The new factor goes on the right, so the transform given last reaches the vertex first. After
// glTranslatef(10, 0, 0) and glScalef(2, 2, 2), x = 1 becomes 2 and then 12.
static void multiply_current(const Mat4& m) {
    if (MatrixStack* stack = writable_stack())
        stack->items.back() = mat_multiply(stack->items.back(), m);
}

extern "C" {

void glMatrixMode(GLenum mode) {
    if (!layer_ready())
        return;
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.s.matrix_mode = mode;
}

void glLoadIdentity() {
    if (MatrixStack* stack = writable_stack())
        mat_identity(&stack->items.back());
}

void glLoadMatrixf(const GLfloat* m) {
    if (MatrixStack* stack = writable_stack())
        for (int i = 0; i < 16; ++i)
            stack->items.back().m[i] = m[i];
}

void glMultMatrixf(const GLfloat* m) {
    // The sixteen values are read before multiply_current decides whether the call is allowed, so
    // m must be readable in either case.
    Mat4 factor;
    for (int i = 0; i < 16; ++i)
        factor.m[i] = m[i];
    multiply_current(factor);
}

void glMultMatrixd(const GLdouble* m) {
    Mat4 factor;
    for (int i = 0; i < 16; ++i)
        factor.m[i] = static_cast<float>(m[i]);
    multiply_current(factor);
}

void glPushMatrix() {
    MatrixStack* stack = writable_stack();
    if (!stack)
        return;
    // The size includes the base entry: a capacity of 2 allows one push.
    if (static_cast<int>(stack->items.size()) >= stack->capacity) {
        layer_error(GL_STACK_OVERFLOW);
        return;
    }
    stack->items.push_back(stack->items.back());
}

void glPopMatrix() {
    MatrixStack* stack = writable_stack();
    if (!stack)
        return;
    // The base entry is never popped, which keeps back() valid everywhere.
    if (stack->items.size() <= 1) {
        layer_error(GL_STACK_UNDERFLOW);
        return;
    }
    stack->items.pop_back();
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Mat4 m;
    mat_identity(&m);
    const float offset[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        m.m[12 + i] = offset[i];
    multiply_current(m);
}

void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    glTranslatef(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    Mat4 m;
    mat_identity(&m);
    const float factor[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        m.m[5 * i] = factor[i];
    multiply_current(m);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    float length = std::sqrt(x * x + y * y + z * z);
    // A null axis turns nothing, as the desktop driver has it.
    if (length <= 1.0e-4f) {
        // Called only for its error: a null axis inside glBegin still records
        // GL_INVALID_OPERATION.
        writable_stack();
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    // From here the axis has length 1, which the formula below relies on. For 90 degrees about z,
    // s is 1 and c is 0, so m[1] is 1 and m[4] is -1: x turns into y.
    const float radians = angle * static_cast<float>(M_PI / 180.0);
    const float s = std::sin(radians), c = std::cos(radians), one_c = 1 - c;
    Mat4 m;
    mat_identity(&m);
    m.m[0] = one_c * x * x + c;
    m.m[4] = one_c * x * y - z * s;
    m.m[8] = one_c * z * x + y * s;
    m.m[1] = one_c * x * y + z * s;
    m.m[5] = one_c * y * y + c;
    m.m[9] = one_c * y * z - x * s;
    m.m[2] = one_c * z * x - y * s;
    m.m[6] = one_c * y * z + x * s;
    m.m[10] = one_c * z * z + c;
    multiply_current(m);
}

// glOrtho's and glFrustum's checks; true when the box makes a matrix.
static bool box_valid(bool valid) {
    // writable_stack comes first so that a call which is not allowed now gets its own error, and
    // GL_INVALID_VALUE is recorded only for a call that is.
    if (!valid && writable_stack())
        layer_error(GL_INVALID_VALUE);
    return valid;
}

void glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near, GLdouble far) {
    // The three inequalities keep the divisors below from being zero.
    if (!box_valid(left != right && bottom != top && near > 0 && far > 0 && near != far))
        return;
    Mat4 m{};
    m.m[0] = static_cast<float>(2 * near / (right - left));
    m.m[5] = static_cast<float>(2 * near / (top - bottom));
    m.m[8] = static_cast<float>((right + left) / (right - left));
    m.m[9] = static_cast<float>((top + bottom) / (top - bottom));
    m.m[10] = static_cast<float>(-(far + near) / (far - near));
    // Makes the clip w equal to -z, with m[15] left at 0. For near 1 and far 3, m[10] is -2 and
    // m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    m.m[11] = -1;
    m.m[14] = static_cast<float>(-2 * far * near / (far - near));
    multiply_current(m);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near, GLdouble far) {
    // Unlike glFrustum, near and far may be zero or negative, as nothing is divided by depth.
    if (!box_valid(left != right && bottom != top && near != far))
        return;
    Mat4 m;
    mat_identity(&m);
    m.m[0] = static_cast<float>(2 / (right - left));
    m.m[5] = static_cast<float>(2 / (top - bottom));
    m.m[10] = static_cast<float>(-2 / (far - near));
    // Shifts the box's centre to 0. For left 0 and right 640, m[0] is 2 / 640 and this is -1, so x
    // = 0 lands on -1 and x = 640 on 1.
    m.m[12] = static_cast<float>(-(right + left) / (right - left));
    m.m[13] = static_cast<float>(-(top + bottom) / (top - bottom));
    m.m[14] = static_cast<float>(-(far + near) / (far - near));
    multiply_current(m);
}

}  // extern "C"
