// The attribute stack. Every push saves all the state the layer keeps, as
// GL_ALL_ATTRIB_BITS does, including the bound textures' parameters.
#include "platform/gles/layer.h"

extern "C" {

void glPushAttrib(GLbitfield) {
    if (!layer_ready())
        return;
    if (layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return;
    }
    if (static_cast<int>(layer.attribs.size()) >= layer_attrib_depth) {
        layer_error(GL_STACK_OVERFLOW);
        return;
    }
    SavedAttrib saved;
    saved.state = layer.s;
    for (int unit = 0; unit < layer_units; ++unit)
        saved.bound[unit] = layer_texture(layer.s.units[unit].bound)->params;
    layer.attribs.push_back(saved);
}

void glPopAttrib() {
    if (!layer_ready())
        return;
    if (layer.in_begin) {
        layer_error(GL_INVALID_OPERATION);
        return;
    }
    if (layer.attribs.empty()) {
        layer_error(GL_STACK_UNDERFLOW);
        return;
    }
    const SavedAttrib& saved = layer.attribs.back();
    layer.s = saved.state;
    for (int unit = 0; unit < layer_units; ++unit) {
        GLuint name = layer.s.units[unit].bound;
        // A texture deleted since the push is not brought back by its parameters.
        if (layer.textures.count(name)) {
            layer_texture(name)->params = saved.bound[unit];
            layer_texture_params_apply(name);
        }
    }
    layer.attribs.pop_back();
}

}  // extern "C"
