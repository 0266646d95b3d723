// The layer's record, its errors, enables, queries and the state ES keeps
// itself (blend, depth, cull, viewport), set from GL's before each draw.
#include <EGL/egl.h>

#include <cstring>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"

Layer layer;

static void set4(float* out, float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

void layer_state_defaults(ServerState* s) {
    *s = ServerState{};
    for (int i = 0; i < layer_lights; ++i) {
        LightState& light = s->lights[i];
        float on = i == 0 ? 1.0f : 0.0f;
        set4(light.ambient, 0, 0, 0, 1);
        set4(light.diffuse, on, on, on, 1);
        set4(light.specular, on, on, on, 1);
        set4(light.position, 0, 0, 1, 0);
    }
    set4(s->material.ambient, 0.2f, 0.2f, 0.2f, 1);
    set4(s->material.diffuse, 0.8f, 0.8f, 0.8f, 1);
    set4(s->material.specular, 0, 0, 0, 1);
    set4(s->material.emission, 0, 0, 0, 1);
    set4(s->model_ambient, 0.2f, 0.2f, 0.2f, 1);
    set4(s->color, 1, 1, 1, 1);
    s->normal[2] = 1;
    for (float* texcoord : s->texcoord)
        set4(texcoord, 0, 0, 0, 1);
    s->fog_mode = GL_EXP;
    s->fog_density = 1;
    s->fog_end = 1;
    s->blend_src = GL_ONE;
    s->blend_dst = GL_ZERO;
    s->blend_equation = GL_FUNC_ADD;
    s->depth_mask = true;
    s->depth_func = GL_LESS;
    s->cull_mode = GL_BACK;
    s->front_face = GL_CCW;
    s->matrix_mode = GL_MODELVIEW;
    s->clear_depth = 1;
    for (UnitState& unit : s->units) {
        unit.env_mode = GL_MODULATE;
        unit.combine_rgb = GL_MODULATE;
        unit.combine_alpha = GL_MODULATE;
        unit.gen_mode_s = GL_EYE_LINEAR;
        unit.gen_mode_t = GL_EYE_LINEAR;
    }
}

static void* es_lookup(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// The thread's current context as the window system last reported it.
static const void* current_context;

void layer_context_changed(const void* current, bool context_deleted) {
    current_context = current;
    if (context_deleted)
        layer.context = nullptr;
}

// What every draw goes through: the vertex array, set up on the first.
static void draw_objects_make() {
    es.GenVertexArrays(1, &layer.vao);
    es.GenBuffers(1, &layer.vertex_buffer);
    layer.vao_ready = false;
}

bool layer_ready() {
    const void* current = current_context;
    if (current == nullptr)
        return false;
    if (current == layer.context)
        return true;
    // A new context: none of the old one's objects or state carry over.
    if (!es_load(es_lookup))
        return false;
    layer = Layer{};
    layer.context = current;
    layer_state_defaults(&layer.s);
    layer_matrices_reset();
    layer_pixel_store_defaults();
    es.GetIntegerv(GL_VIEWPORT, layer.s.viewport);
    es.GetIntegerv(GL_SCISSOR_BOX, layer.s.scissor);
    const auto* version = reinterpret_cast<const char*>(es.GetString(GL_VERSION));
    layer.webgl = version && std::strstr(version, "WebGL");
    draw_objects_make();
    return true;
}

void layer_context_restored() {
    if (!layer_ready())
        return;
    // A WebGL context given back holds none of the old objects, and deleting
    // them would act on dead ones. An ES context on EGL is never given back
    // (a lost one is made anew, which layer_ready sees), so there the old
    // objects are alive and go, all before any new one is made: ES may give
    // a new object the name of an old one that was already gone.
    if (!layer.webgl) {
        for (auto& entry : layer.textures)
            es.DeleteTextures(1, &entry.second.es_name);
        for (auto& entry : layer.programs)
            if (entry.second.program && es.IsProgram(entry.second.program))
                es.DeleteProgram(entry.second.program);  // unlike the others, an error for a name not in use
        es.DeleteVertexArrays(1, &layer.vao);
        es.DeleteBuffers(1, &layer.vertex_buffer);
    }
    layer.programs.clear();  // built again on next use
    draw_objects_make();
    layer_frame_remake();
    layer_textures_remake();
    layer_pixel_store_apply();
    layer_sync();
}

void layer_error(GLenum error) {
    if (layer.error == GL_NO_ERROR)
        layer.error = error;
}

static void es_enable(GLenum cap, bool on) {
    if (on)
        es.Enable(cap);
    else
        es.Disable(cap);
}

void layer_sync() {
    const ServerState& s = layer.s;
    es_enable(GL_BLEND, s.blend);
    es.BlendFuncSeparate(s.blend_src, s.blend_dst, s.blend_src, s.blend_dst);
    es.BlendEquation(s.blend_equation);
    es_enable(GL_DEPTH_TEST, s.depth_test);
    es.DepthFunc(s.depth_func);
    es.DepthMask(s.depth_mask ? GL_TRUE : GL_FALSE);
    es_enable(GL_CULL_FACE, s.cull_face);
    es.CullFace(s.cull_mode);
    es.FrontFace(s.front_face);
    es.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    es_enable(GL_SCISSOR_TEST, s.scissor_test);
    es.Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    // The show asks for a frame without alpha, where copies read alpha 1: the
    // frame's alpha is cleared to 1 and never drawn.
    es.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    for (int unit = layer_units - 1; unit >= 0; --unit) {
        es.ActiveTexture(GL_TEXTURE0 + unit);
        es.BindTexture(GL_TEXTURE_2D, layer_texture(s.units[unit].bound)->es_name);
    }
}

// The flag `cap` names; null for a capability the layer does not know.
static bool* capability(GLenum cap) {
    ServerState& s = layer.s;
    UnitState& unit = s.units[s.active_unit];
    switch (cap) {
    case GL_LIGHTING:
        return &s.lighting;
    case GL_COLOR_MATERIAL:
        return &s.color_material;
    case GL_NORMALIZE:
        return &s.normalize;
    case GL_FOG:
        return &s.fog;
    case GL_BLEND:
        return &s.blend;
    case GL_DEPTH_TEST:
        return &s.depth_test;
    case GL_CULL_FACE:
        return &s.cull_face;
    case GL_SCISSOR_TEST:
        return &s.scissor_test;
    case GL_TEXTURE_2D:
        return &unit.texture_2d;
    case GL_TEXTURE_GEN_S:
        return &unit.gen_s;
    case GL_TEXTURE_GEN_T:
        return &unit.gen_t;
    default:
        if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + layer_lights)
            return &s.light_on[cap - GL_LIGHT0];
        return nullptr;
    }
}

static void set_capability(GLenum cap, bool on) {
    if (!layer_ready())
        return;
    bool* flag = capability(cap);
    if (!flag || layer.in_begin) {
        layer_error(flag ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
        return;
    }
    *flag = on;
    if (cap == GL_COLOR_MATERIAL && on)
        layer_color_material_track();
}

void GLAPIENTRY layer_blend_equation(GLenum mode) {
    if (!layer_ready())
        return;
    if (mode != GL_FUNC_ADD && mode != GL_FUNC_SUBTRACT && mode != GL_FUNC_REVERSE_SUBTRACT && mode != GL_MIN &&
        mode != GL_MAX) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.s.blend_equation = mode;
}

void* layer_proc_address(const char* name) {
    struct Named {
        const char* name;
        void* proc;
    };
    const Named names[] = {
        {"glActiveTextureARB", reinterpret_cast<void*>(layer_active_texture)},
        {"glMultiTexCoord2fv", reinterpret_cast<void*>(layer_multi_tex_coord2fv)},
        {"glMultiTexCoord2fvARB", reinterpret_cast<void*>(layer_multi_tex_coord2fv)},
        {"glBlendEquationEXT", reinterpret_cast<void*>(layer_blend_equation)},
    };
    for (const Named& named : names)
        if (std::strcmp(named.name, name) == 0)
            return named.proc;
    return nullptr;
}

extern "C" {

void glEnable(GLenum cap) {
    set_capability(cap, true);
}

void glDisable(GLenum cap) {
    set_capability(cap, false);
}

GLboolean glIsEnabled(GLenum cap) {
    if (!layer_ready())
        return GL_FALSE;
    bool* flag = capability(cap);
    if (!flag)
        layer_error(GL_INVALID_ENUM);
    return flag && *flag ? GL_TRUE : GL_FALSE;
}

GLenum glGetError() {
    if (!layer_ready())
        return GL_NO_ERROR;
    GLenum error = layer.error;
    layer.error = GL_NO_ERROR;
    return error != GL_NO_ERROR ? error : es.GetError();
}

void glBlendFunc(GLenum source, GLenum destination) {
    if (!layer_ready())
        return;
    layer.s.blend_src = source;
    layer.s.blend_dst = destination;
}

void glDepthMask(GLboolean flag) {
    if (layer_ready())
        layer.s.depth_mask = flag != GL_FALSE;
}

void glDepthFunc(GLenum func) {
    if (!layer_ready())
        return;
    if (func < GL_NEVER || func > GL_ALWAYS) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.s.depth_func = func;
}

void glCullFace(GLenum mode) {
    if (!layer_ready())
        return;
    if (mode != GL_FRONT && mode != GL_BACK && mode != GL_FRONT_AND_BACK) {
        layer_error(GL_INVALID_ENUM);
        return;
    }
    layer.s.cull_mode = mode;
}

// The viewport and the scissor box take the same arguments and checks.
static void box_set(GLint* box, GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!layer_ready())
        return;
    if (width < 0 || height < 0) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    box[0] = x;
    box[1] = y;
    box[2] = width;
    box[3] = height;
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    box_set(layer.s.viewport, x, y, width, height);
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    box_set(layer.s.scissor, x, y, width, height);
}

void glClearDepth(GLclampd depth) {
    if (layer_ready())
        layer.s.clear_depth = static_cast<float>(depth < 0 ? 0 : depth > 1 ? 1 : depth);
}

void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (layer_ready())
        set4(layer.s.clear_color, r, g, b, a);
}

void glClear(GLbitfield mask) {
    if (!layer_ready())
        return;
    if (mask & ~(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT)) {
        layer_error(GL_INVALID_VALUE);
        return;
    }
    layer_sync();
    const float* c = layer.s.clear_color;
    es.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    es.ClearColor(c[0], c[1], c[2], 1);
    es.ClearDepthf(layer.s.clear_depth);
    es.Clear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    es.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

void glFlush() {
    if (layer_ready())
        es.Flush();
}

void glFinish() {
    if (layer_ready())
        es.Finish();
}

}  // extern "C"
