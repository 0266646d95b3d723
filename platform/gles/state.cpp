// The layer's record, its errors, enables, queries and the state ES keeps
// itself (blend, depth, cull, viewport), set from GL's before each draw.
#include <EGL/egl.h>

#include <cstring>

#include "platform/gles/es.h"
#include "platform/gles/layer.h"
#include "platform/window.h"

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

// The counts of the frame before, and where the frame's own began.
static EsCounts last_frame_counts, frame_start_counts;

bool layer_current() {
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
    es_forget();
    layer_state_defaults(&layer.s);
    layer_matrices_reset();
    layer_pixel_store_defaults();
    es.GetIntegerv(GL_VIEWPORT, layer.s.viewport);
    es.GetIntegerv(GL_SCISSOR_BOX, layer.s.scissor);
    const auto* version = reinterpret_cast<const char*>(es.GetString(GL_VERSION));
    layer.webgl = version && std::strstr(version, "WebGL");
    layer_draws_make();
    return true;
}

bool layer_ready() {
    if (!layer_current())
        return false;
    if (!layer.draws.vertices.empty() && !layer.in_begin)
        layer_flush();
    return true;
}

void layer_frame_end() {
    if (!layer_ready())
        return;
    // The show's programs ahead of their first use. A browser builds them
    // on threads of its own, so all go once the first frame (the show's
    // loading picture) is drawn, while the show loads. A native driver
    // builds them here, on the show's thread: one a frame after the first
    // two, where it neither delays the show's start nor stalls a frame.
    ++layer.frames;
    if (layer.webgl ? layer.frames == 1 : layer.frames > 2)
        layer_programs_warm(layer.webgl ? SIZE_MAX : 1);
    last_frame_counts = EsCounts{es_counts.calls - frame_start_counts.calls,
                                 es_counts.draws - frame_start_counts.draws};
    frame_start_counts = es_counts;
}

EsCounts layer_frame_counts() {
    return last_frame_counts;
}

bool plat_gl_counts(PlatGlCounts* out) {
    *out = PlatGlCounts{last_frame_counts.calls, last_frame_counts.draws, layer_programs_built()};
    return true;
}

void layer_context_restored() {
    // Blocks still waiting are drawn in the new objects, after.
    if (!layer_current())
        return;
    // A WebGL context given back holds none of the old objects, and deleting
    // them would act on dead ones. An ES context on EGL is never given back
    // (a lost one is made anew, which layer_ready sees), so there the old
    // objects are alive and go, all before any new one is made: ES may give
    // a new object the name of an old one that was already gone.
    const LayerDraws& d = layer.draws;
    if (!layer.webgl) {
        for (auto& entry : layer.textures)
            es.DeleteTextures(1, &entry.second.es_name);
        for (auto& entry : layer.programs)
            if (entry.second.program && es.IsProgram(entry.second.program))
                es.DeleteProgram(entry.second.program);  // unlike the others, an error for a name not in use
        es.DeleteVertexArrays(1, &d.vao);
        const GLuint buffers[3] = {d.vertex_ring.buffer, d.index_ring.buffer, d.quad_indices};
        es.DeleteBuffers(3, buffers);
    }
    es_forget();
    layer.programs.clear();  // built again on next use
    layer_draws_make();
    layer_frame_remake();
    layer_textures_remake();
    layer_pixel_store_apply();
    // Built ahead again as from a new start: after the first frame back,
    // which only waits for the programs it draws with.
    layer.warmed = 0;
    layer.frames = 0;
}

void layer_error(GLenum error) {
    if (layer.error == GL_NO_ERROR)
        layer.error = error;
}

// What ES needs for a draw or a clear set as GL has it. Only what takes
// effect is set: the depth function and mask with the depth test (a clear
// sets the mask itself), culling's faces with culling, the box with the scissor.
void layer_sync() {
    const ServerState& s = layer.s;
    es_enable(GL_BLEND, s.blend);
    if (s.blend)
        es_blend(s.blend_src, s.blend_dst, s.blend_equation);
    es_enable(GL_DEPTH_TEST, s.depth_test);
    if (s.depth_test)
        es_depth(s.depth_func, s.depth_mask);
    es_enable(GL_CULL_FACE, s.cull_face);
    if (s.cull_face)
        es_cull(s.cull_mode, s.front_face);
    es_viewport(s.viewport);
    es_enable(GL_SCISSOR_TEST, s.scissor_test);
    if (s.scissor_test)
        es_scissor(s.scissor);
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
    // The show asks for a frame without alpha, where copies read alpha 1:
    // the frame's alpha is cleared to 1 and drawn only as 1.
    const float* c = layer.s.clear_color;
    const float colour[4] = {c[0], c[1], c[2], 1};
    es_clear_values(colour, layer.s.clear_depth);
    if (mask & GL_DEPTH_BUFFER_BIT)
        es_depth(layer.s.depth_func, layer.s.depth_mask);
    es.Clear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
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
