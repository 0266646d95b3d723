// The OpenGL ES 3.0 entry points the layer draws with. They share their names
// with the GL 1.x ones the layer gives the show, so they are reached through
// this table, filled from the window system's GetProcAddress.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "platform/gles/layer_api.h"  // EsCounts

#define ES_ENTRY_POINTS(X)                                                                                      \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture) X(PFNGLATTACHSHADERPROC, AttachShader)                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer) X(PFNGLBINDTEXTUREEXTPROC, BindTexture)                                \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)       \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate) X(PFNGLBUFFERDATAPROC, BufferData)                        \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                  \
    X(PFNGLCOMPILESHADERPROC, CompileShader) X(PFNGLCREATEPROGRAMPROC, CreateProgram)                          \
    X(PFNGLCREATESHADERPROC, CreateShader) X(PFNGLDELETESHADERPROC, DeleteShader)                              \
    X(PFNGLDELETETEXTURESEXTPROC, DeleteTextures) X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
    X(PFNGLDRAWARRAYSEXTPROC, DrawArrays) X(PFNGLDRAWRANGEELEMENTSPROC, DrawRangeElements)                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) X(PFNGLGENBUFFERSPROC, GenBuffers)            \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap) X(PFNGLGENTEXTURESEXTPROC, GenTextures)                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                        \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) X(PFNGLLINKPROGRAMPROC, LinkProgram)                    \
    X(PFNGLSHADERSOURCEPROC, ShaderSource) X(PFNGLUNIFORM1FVPROC, Uniform1fv)                                  \
    X(PFNGLUNIFORM1IPROC, Uniform1i) X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                        \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv) X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)              \
    X(PFNGLUSEPROGRAMPROC, UseProgram) X(PFNGLVERTEXATTRIB4FVPROC, VertexAttrib4fv)                            \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)      \
    X(EsEnableProc, Enable) X(EsEnableProc, Disable) X(EsBlendFuncProc, BlendFunc)                             \
    X(EsDepthMaskProc, DepthMask) X(EsEnableProc, CullFace) X(EsEnableProc, DepthFunc)                        \
    X(EsEnableProc, FrontFace) X(EsViewportProc, Viewport) X(EsClearProc, Clear)                              \
    X(EsClearColorProc, ClearColor) X(EsTexImage2DProc, TexImage2D) X(EsTexParameteriProc, TexParameteri)    \
    X(EsCopyTexSubImage2DProc, CopyTexSubImage2D) X(EsReadPixelsProc, ReadPixels)                              \
    X(EsPixelStoreiProc, PixelStorei) X(EsFlushProc, Flush) X(EsFlushProc, Finish) X(EsGetErrorProc, GetError)                       \
    X(EsGetIntegervProc, GetIntegerv) X(EsGetStringProc, GetString) X(EsViewportProc, Scissor)                \
    X(EsClearDepthfProc, ClearDepthf) X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)          \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                    \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) X(PFNGLDELETEPROGRAMPROC, DeleteProgram)      \
    X(PFNGLISPROGRAMPROC, IsProgram) X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) X(PFNGLISTEXTUREEXTPROC, IsTexture)                   \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer) X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)              \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer) X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)      \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                      \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)

using EsEnableProc = void(GLAPIENTRY*)(GLenum);
using EsBlendFuncProc = void(GLAPIENTRY*)(GLenum, GLenum);
using EsDepthMaskProc = void(GLAPIENTRY*)(GLboolean);
using EsViewportProc = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei);
using EsClearProc = void(GLAPIENTRY*)(GLbitfield);
using EsClearDepthfProc = void(GLAPIENTRY*)(GLfloat);
using EsClearColorProc = void(GLAPIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);
using EsTexImage2DProc = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                           const void*);
using EsTexParameteriProc = void(GLAPIENTRY*)(GLenum, GLenum, GLint);
using EsCopyTexSubImage2DProc = void(GLAPIENTRY*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei);
using EsReadPixelsProc = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
using EsPixelStoreiProc = void(GLAPIENTRY*)(GLenum, GLint);
using EsFlushProc = void(GLAPIENTRY*)();
using EsGetErrorProc = GLenum(GLAPIENTRY*)();
using EsGetStringProc = const GLubyte*(GLAPIENTRY*)(GLenum);
using EsGetIntegervProc = void(GLAPIENTRY*)(GLenum, GLint*);

struct EsApi {
#define ES_FIELD(type, name) type name;
    ES_ENTRY_POINTS(ES_FIELD)
#undef ES_FIELD
};
// Each of `es`'s entry points counts the call before it forwards it: on the
// web every call crosses into JavaScript and the browser's command buffer,
// and the count is what the benchmarks weigh the layer by.
extern EsApi es;

extern EsCounts es_counts;

// Fills `es` from the current context; false when a name is missing.
bool es_load(void* (*lookup)(const char* name));
