// Lights, the material, colour tracking and fog: state the shaders read.
#include <cstring>

#include "platform/gles/layer.h"

// With GL_COLOR_MATERIAL on, the current colour is the material's ambient
// and diffuse colour, and stays so when tracking stops.
void layer_color_material_track() {
    // glColor4f calls this after storing a colour. Tracking off leaves the material as it was;
    // tracking on overwrites only the two terms below, so specular and emission keep what
    // glMaterialfv gave them.
    ServerState& s = layer.s;
    if (!s.color_material)
        return;
    std::memcpy(s.material.ambient, s.color, sizeof s.color);
    std::memcpy(s.material.diffuse, s.color, sizeof s.color);
}

// Copies four floats into the term pname names. Any other name writes nothing and returns false,
// which glLightfv turns into GL_INVALID_ENUM. GL_POSITION never gets here, since it needs the
// modelview first.
static bool light_colour_set(LightState& light, GLenum pname, const GLfloat* params) {
    float* target = pname == GL_AMBIENT ? light.ambient
                    : pname == GL_DIFFUSE ? light.diffuse
                    : pname == GL_SPECULAR ? light.specular
                                           : nullptr;
    if (!target)
        return false;
    std::memcpy(target, params, 4 * sizeof(float));
    return true;
}

// The result says whether pname is known, not whether anything was stored. A tracked ambient or
// diffuse is dropped yet still returns true, so glMaterialfv raises no error for it.
static bool material_set(GLenum pname, const GLfloat* params) {
    MaterialState& m = layer.s.material;
    // What colour tracking sets, it alone sets: the desktop driver drops
    // glMaterial's ambient and diffuse while GL_COLOR_MATERIAL is on.
    bool tracked = layer.s.color_material;
    switch (pname) {
    case GL_AMBIENT_AND_DIFFUSE:
        if (!tracked) {
            std::memcpy(m.ambient, params, 4 * sizeof(float));
            std::memcpy(m.diffuse, params, 4 * sizeof(float));
        }
        return true;
    case GL_AMBIENT:
        if (!tracked)
            std::memcpy(m.ambient, params, 4 * sizeof(float));
        return true;
    case GL_DIFFUSE:
        if (!tracked)
            std::memcpy(m.diffuse, params, 4 * sizeof(float));
        return true;
    case GL_SPECULAR:
        std::memcpy(m.specular, params, 4 * sizeof(float));
        return true;
    case GL_EMISSION:
        std::memcpy(m.emission, params, 4 * sizeof(float));
        return true;
    default:
        return false;
    }
}

// False makes glFogfv record GL_INVALID_ENUM, for an unknown name and for an unknown mode alike.
static bool fog_set(GLenum pname, const GLfloat* params) {
    ServerState& s = layer.s;
    switch (pname) {
    case GL_FOG_MODE: {
        // The mode arrives as a float. GL's enum values are small enough to be exact in one
        // (GL_LINEAR is 9729), so the cast gives back the same name.
        auto mode = static_cast<GLenum>(params[0]);
        if (mode != GL_LINEAR && mode != GL_EXP && mode != GL_EXP2)
            return false;
        s.fog_mode = mode;
        return true;
    }
    case GL_FOG_DENSITY:
        if (params[0] < 0) {
            layer_error(GL_INVALID_VALUE);
            // True although nothing was stored: the error is already recorded, and false would
            // make glFogfv record a second one.
            return true;
        }
        s.fog_density = params[0];
        return true;
    case GL_FOG_START:
        s.fog_start = params[0];
        return true;
    case GL_FOG_END:
        s.fog_end = params[0];
        return true;
    case GL_FOG_COLOR:
        std::memcpy(s.fog_color, params, 4 * sizeof(float));
        return true;
    default:
        return false;
    }
}

extern "C" {

void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
    if (!layer_ready())
        return;
    // Must come before the subtraction below, which turns the light's name into an array index
    // from 0 to layer_lights - 1.
    if (light < GL_LIGHT0 || light >= GL_LIGHT0 + layer_lights) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    LightState& state = layer.s.lights[light - GL_LIGHT0];
    // With a modelview that moves by (0, 0, -5), a light given at (0, 0, 0, 1) is stored as (0, 0,
    // -5, 1), while a directional one at (0, 0, 1, 0) is unmoved because its w is 0.
    if (pname == GL_POSITION) {
        // Fixed in eye space by the modelview of this moment.
        mat_transform(layer.modelview.items.back(), params, state.position);
        return;
    }
    if (!light_colour_set(state, pname, params))
        layer_error(GL_INVALID_ENUM);
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
    if (!layer_ready())
        return;
    // One material serves both faces: two-sided lighting is never on.
    if (face != GL_FRONT && face != GL_BACK && face != GL_FRONT_AND_BACK) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    // Handled apart from material_set because it is a single float with a range, 0 to 128
    // inclusive. A value outside leaves the old shininess in place.
    if (pname == GL_SHININESS) {
        if (params[0] < 0 || params[0] > 128)
            layer_error(GL_INVALID_VALUE);
        else
            layer.s.material.shininess = params[0];
        return;
    }
    if (!material_set(pname, params))
        layer_error(GL_INVALID_ENUM);
}

void glMaterialf(GLenum face, GLenum pname, GLfloat param) {
    // Only shininess fits in one float. Any other name passed on would have material_set read four
    // floats from the address of one.
    if (pname != GL_SHININESS) {
        if (layer_ready())
            layer_error(GL_INVALID_ENUM);
        return;
    }
    glMaterialfv(face, pname, &param);
}

void glFogfv(GLenum pname, const GLfloat* params) {
    if (layer_ready() && !fog_set(pname, params))
        layer_error(GL_INVALID_ENUM);
}

void glFogf(GLenum pname, GLfloat param) {
    // The colour takes four floats and param is one, so it is refused before glFogfv can read past
    // it.
    if (pname == GL_FOG_COLOR) {
        if (layer_ready())
            layer_error(GL_INVALID_ENUM);
        return;
    }
    glFogfv(pname, &param);
}

void glFogi(GLenum pname, GLint param) {
    glFogf(pname, static_cast<GLfloat>(param));
}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (!layer_current())
        return;
    float* color = layer.s.color;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
    // Has to follow the four writes, since it copies the colour just stored into the material.
    layer_color_material_track();
}

void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    if (!layer_current())
        return;
    // Kept at the length given; the vertex shader normalizes it only when that state is on.
    layer.s.normal[0] = x;
    layer.s.normal[1] = y;
    layer.s.normal[2] = z;
}

}  // extern "C"
