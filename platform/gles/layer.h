// The fixed-function layer's state record, shared by its files and never
// included outside gles/ but by the layer's tests (window back ends take
// layer_api.h). The GL 1.x entry points the show calls are defined across
// state.cpp, matrix.cpp, immediate.cpp and texture.cpp; each keeps GL's state
// here and hands the drawing to OpenGL ES 3.0 through `es`.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gles/es.h"
#include "platform/gles/layer_api.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

constexpr int layer_units = 2;
constexpr int layer_lights = 8;
constexpr int layer_attrib_depth = 16;  // the desktop driver's depths
constexpr int layer_modelview_depth = 32;
constexpr int layer_projection_depth = 32;
constexpr int layer_texture_depth = 10;

// Column-major, as GL keeps them.
struct Mat4 {
    float m[16];
};

struct MatrixStack {
    std::vector<Mat4> items;  // back() is the current matrix
    int capacity;
};

struct LightState {
    float ambient[4], diffuse[4], specular[4];
    float position[4];  // in eye space, as glLightfv transformed it
};

struct MaterialState {
    float ambient[4], diffuse[4], specular[4], emission[4];
    float shininess;
};

struct UnitState {
    bool texture_2d, gen_s, gen_t;
    GLuint bound;
    GLenum env_mode, combine_rgb, combine_alpha;
    GLenum gen_mode_s, gen_mode_t;
};

// What glPushAttrib(GL_ALL_ATTRIB_BITS) saves (the show pushes nothing less).
struct ServerState {
    bool lighting, color_material, normalize, fog, blend, depth_test, cull_face, scissor_test;
    bool light_on[layer_lights];
    float color[4], normal[3], texcoord[layer_units][4];
    LightState lights[layer_lights];
    MaterialState material;
    float model_ambient[4];
    GLenum fog_mode;
    float fog_density, fog_start, fog_end, fog_color[4];
    GLenum blend_src, blend_dst, blend_equation;
    bool depth_mask;
    GLenum depth_func, cull_mode, front_face;
    GLint viewport[4], scissor[4];
    float clear_color[4], clear_depth;
    GLenum matrix_mode;
    int active_unit;
    UnitState units[layer_units];
};

constexpr int layer_levels = 16;

// What a texture holds, which ES 3.0 cannot be asked: the level sizes and
// formats as uploaded, and whether it has alpha.
struct TextureStorage {
    bool has_alpha;  // an RGB texture reads alpha 1 but leaves it alone in REPLACE/ADD
    GLint width[layer_levels], height[layer_levels], internal_format[layer_levels];
    bool generated[layer_levels];  // made from the base level by GL_GENERATE_MIPMAP_SGIS
    // The RGBA8 texels each level was last uploaded with, as ES got them. A
    // lost WebGL context takes its textures' texels with it, and only these
    // can put them back. Levels drawn by copies from the frame keep none: the
    // show copies into them again every frame.
    std::vector<uint8_t> copies[layer_levels];
};

// A texture object's parameters: what the attribute stack saves for the
// bound ones.
struct TextureParams {
    GLint wrap_s, wrap_t, min_filter, mag_filter, base_level, max_level;
    bool generate_mipmap;
};

// The show's names are the layer's own, mapped to ES's: ES's names change
// when a lost context is given back.
struct TextureRecord {
    GLuint es_name;  // 0 for the show's texture 0
    TextureParams params;
    TextureStorage storage;
    // What ES's object was last given, so that only changes go to ES.
    TextureParams es_params;
    bool es_has_alpha, es_known;
};

struct SavedAttrib {
    ServerState state;
    TextureParams bound[layer_units];
};

struct LayerVertex {
    float position[3], color[4], normal[3], texcoord[layer_units][2];
};

struct ClientArray {
    bool enabled;
    GLint size;
    GLsizei stride;
    const void* pointer;
};

// The vertex attributes every program reads by these locations.
enum LayerAttribute { attribute_position, attribute_color, attribute_normal, attribute_texcoord0, layer_attributes = 5 };

constexpr int layer_uniforms = 16;
constexpr int layer_uniform_floats = 240;

struct LayerProgram {
    GLuint program;
    GLint locations[layer_uniforms];
    unsigned reads;  // the attributes it reads, a bit for each LayerAttribute
    bool ready;      // linked, and its uniforms located
    // The values each uniform last had in this program, from `offset`: a
    // value goes to ES only when it changed since (NaN until the first).
    float values[layer_uniform_floats];
};

constexpr GLuint es_unknown = 0xFFFFFFFFu;  // no value ES could hold

struct EsAttrib {
    GLuint array;  // 1: read from the bound vertex ring, 0: constant
    GLint size;
    GLsizei stride;
    GLintptr offset;
    float constant[4];
};

// ES's state as the layer last set it, so that a call goes to ES only for a
// change. Every byte 0xff means unknown (es_unknown, -1 and NaN alike): a new
// context, or one given back.
struct EsShadow {
    GLuint enabled[4];  // blend, depth test, cull face, scissor test
    GLenum blend_src, blend_dst, blend_equation, depth_func, cull_mode, front_face;
    GLuint depth_mask;
    GLint viewport[4], scissor[4];
    GLuint active_unit, textures[layer_units];
    GLuint program, vertex_array, array_buffer, element_buffer, draw_framebuffer, read_framebuffer;
    float clear_color[4], clear_depth;
    EsAttrib attribs[layer_attributes];
};

// Storage written at a running offset with BufferSubData and orphaned only
// when it wraps, so that a draw never waits for the one before it.
struct LayerRing {
    GLuint buffer;
    GLsizeiptr size, at;
};

// How vertices reach ES: glBegin/glEnd blocks of one list primitive (points,
// lines, triangles, quads) wait in `vertices` until the state changes and go
// as one draw; quads go through a static index buffer as triangles.
struct LayerDraws {
    GLuint vao, quad_indices;
    LayerRing vertex_ring, index_ring;
    std::vector<LayerVertex> vertices;  // the waiting blocks, then the one being given
    std::size_t block_start;            // where the one being given starts
    GLenum waiting;                     // the waiting blocks' primitive
    std::vector<float> packed;          // scratch, kept: large buffers fault pages in anew
    std::vector<uint8_t> indices;
};

// A framebuffer of the layer's own, with its storage.
struct LayerTarget {
    GLuint framebuffer, colour, depth;  // depth: 0 for none
    int width, height;
};

// The frame the show draws, when the window system shows it enlarged
// (layer_frame_size). While `in_target`, the show's framebuffer 0 is
// `frame`, and ES's own only gets each frame enlarged, through `enlarged`
// where whole pixels are repeated before filtering; else the show draws in
// ES's framebuffer 0 at its own size, and the window system filters it.
struct LayerFrame {
    LayerTarget frame, enlarged;
    int depth_bits, stencil_bits;
    bool in_target;
};

struct Layer {
    const void* context;  // the ES context the objects below belong to
    GLenum error;
    ServerState s;
    MatrixStack modelview, projection, texture[layer_units];
    std::vector<SavedAttrib> attribs;
    std::unordered_map<GLuint, TextureRecord> textures;
    std::set<GLuint> free_texture_names;  // deleted ones, handed out again lowest first
    GLuint last_texture_name;             // the highest handed out from the counter
    bool in_begin;
    GLenum primitive;
    LayerDraws draws;
    ClientArray vertex_array, normal_array, texcoord_array;
    EsShadow shadow;
    std::unordered_map<uint64_t, LayerProgram> programs;
    GLint pixel_store[12];
    GLint proxy_level, proxy_width, proxy_height;  // the last proxy upload's
    LayerFrame frame;  // framebuffer 0 is ES's own while frame.frame.framebuffer is 0
    // WebGL 2: ES 3.0 without texture swizzles and without a texture object 0.
    bool webgl;
    int frames;              // whole frames drawn on this context
    std::size_t warmed;      // how many of the show's programs were started ahead
};
extern Layer layer;

// The framebuffer that stands for the show's framebuffer 0, bound.
void layer_frame_bind();
// The frame's targets made again (after a lost context), their sizes kept.
void layer_frame_remake();
// ES's own state (blend, depth, cull, viewport, texture units) made GL's.
void layer_sync();

void layer_state_defaults(ServerState* state);
void layer_matrices_reset();
MatrixStack* layer_current_stack();
void mat_identity(Mat4* out);
Mat4 mat_multiply(const Mat4& a, const Mat4& b);
void mat_transform(const Mat4& m, const float in[4], float out[4]);

// The record of texture `name`, made with GL's defaults and an ES texture
// on first use.
TextureRecord* layer_texture(GLuint name);
bool layer_texture_complete(const TextureRecord& record);
// Every texture made again in a new ES object from the layer's records.
void layer_textures_remake();

// Picks (building on first use) the program for the current state and loads
// its uniforms; the attributes it reads (a bit for each LayerAttribute), or 0
// when it cannot be built.
unsigned layer_program_use();
// Up to `count` more of the programs the show draws with started ahead of
// their first use; false once all of them are.
bool layer_programs_warm(std::size_t count);
// How many programs were started since the process began.
uint64_t layer_programs_built();

// The vertex array, rings and quad indices for a new context.
void layer_draws_make();
// Draws `count` vertices given between glBegin and glEnd as GL primitives of
// `mode`.
void layer_draw_vertices(GLenum mode, const LayerVertex* vertices, int count);
// Draws from the client arrays, as glDrawElements.
void layer_draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices);

// ES's state through the shadow: each sends only a change.
void es_forget();
void es_enable(GLenum cap, bool on);
void es_blend(GLenum source, GLenum destination, GLenum equation);
void es_depth(GLenum func, bool mask);
void es_cull(GLenum mode, GLenum front_face);
void es_viewport(const GLint box[4]);
void es_scissor(const GLint box[4]);
void es_clear_values(const float color[4], float depth);
void es_texture_unit(int unit);
void es_texture_bind(int unit, GLuint es_name);
void es_texture_deleted(GLuint es_name);
void es_program(GLuint program);
// GL_FRAMEBUFFER binds both the draw and the read framebuffer.
void es_framebuffer(GLenum target, GLuint framebuffer);
void es_framebuffer_deleted(GLuint framebuffer);
void es_vertex_array(GLuint vertex_array);
void es_buffer(GLenum target, GLuint buffer);
// Attribute `index` read from the bound GL_ARRAY_BUFFER, or held constant.
void es_attrib_array(GLuint index, GLint size, GLsizei stride, GLintptr offset);
void es_attrib_constant(GLuint index, const float value[4]);

void layer_color_material_track();
void layer_pixel_store_defaults();
// The pixel store ES keeps (the pack side) handed to ES again.
void layer_pixel_store_apply();
// How the caller's pixels are laid out for uploads (the unpack pixel store).
struct PixelUnpack {
    GLint alignment, row_length, skip_rows, skip_pixels;
};
PixelUnpack layer_unpack();
void layer_texture_params_apply(GLuint name);
// Where a texture keeps the integer parameter `pname` (wraps, filters, base and
// max level); null for any other name, GENERATE_MIPMAP_SGIS included.
GLint* layer_texture_param(TextureParams& params, GLenum pname);

// The extension entry points, handed out by name.
void GLAPIENTRY layer_active_texture(GLenum unit);
void GLAPIENTRY layer_multi_tex_coord2fv(GLenum unit, const GLfloat* st);
void GLAPIENTRY layer_blend_equation(GLenum mode);
