// The OpenGL entry points of the renderer: one table of function pointers
// typed by <GL/glcorearb.h>, every entry (OpenGL 1.1 included) loaded by
// name through SDL's GL procedure lookup when the context is made. The
// renderer calls OpenGL only through `gl`, on the thread that holds the
// context. The core and required lists must all load; the optional ones
// (queries, timers, mapping, fences, program deletion) may be missing.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// OpenGL 1.1, from the system library on every platform.
#define GL_API_CORE(X)                                              \
    X(PFNGLGETSTRINGPROC, GetString, "glGetString")                 \
    X(PFNGLGETINTEGERVPROC, GetIntegerv, "glGetIntegerv")           \
    X(PFNGLGETERRORPROC, GetError, "glGetError")                    \
    X(PFNGLENABLEPROC, Enable, "glEnable")                          \
    X(PFNGLDISABLEPROC, Disable, "glDisable")                       \
    X(PFNGLFINISHPROC, Finish, "glFinish")                          \
    X(PFNGLFLUSHPROC, Flush, "glFlush")                             \
    X(PFNGLVIEWPORTPROC, Viewport, "glViewport")                    \
    X(PFNGLSCISSORPROC, Scissor, "glScissor")                       \
    X(PFNGLCLEARCOLORPROC, ClearColor, "glClearColor")              \
    X(PFNGLCLEARSTENCILPROC, ClearStencil, "glClearStencil")        \
    X(PFNGLCLEARDEPTHPROC, ClearDepth, "glClearDepth")              \
    X(PFNGLCLEARPROC, Clear, "glClear")                             \
    X(PFNGLCOLORMASKPROC, ColorMask, "glColorMask")                 \
    X(PFNGLDEPTHMASKPROC, DepthMask, "glDepthMask")                 \
    X(PFNGLDEPTHFUNCPROC, DepthFunc, "glDepthFunc")                 \
    X(PFNGLSTENCILMASKPROC, StencilMask, "glStencilMask")           \
    X(PFNGLSTENCILFUNCPROC, StencilFunc, "glStencilFunc")           \
    X(PFNGLSTENCILOPPROC, StencilOp, "glStencilOp")                 \
    X(PFNGLBLENDFUNCPROC, BlendFunc, "glBlendFunc")                 \
    X(PFNGLGENTEXTURESPROC, GenTextures, "glGenTextures")           \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures, "glDeleteTextures")  \
    X(PFNGLBINDTEXTUREPROC, BindTexture, "glBindTexture")           \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri, "glTexParameteri")     \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D, "glTexImage2D")              \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D, "glTexSubImage2D")     \
    X(PFNGLCOPYTEXSUBIMAGE2DPROC, CopyTexSubImage2D, "glCopyTexSubImage2D") \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, GetTexLevelParameteriv, "glGetTexLevelParameteriv") \
    X(PFNGLPIXELSTOREIPROC, PixelStorei, "glPixelStorei")           \
    X(PFNGLREADPIXELSPROC, ReadPixels, "glReadPixels")              \
    X(PFNGLREADBUFFERPROC, ReadBuffer, "glReadBuffer")              \
    X(PFNGLDRAWBUFFERPROC, DrawBuffer, "glDrawBuffer")              \
    X(PFNGLDRAWARRAYSPROC, DrawArrays, "glDrawArrays")              \
    X(PFNGLLINEWIDTHPROC, LineWidth, "glLineWidth")

// Required beyond 1.1, in load order (start-up fails without any of them).
#define GL_API_REQUIRED(X)                                                                \
    X(PFNGLCREATESHADERPROC, CreateShader, "glCreateShader")                              \
    X(PFNGLSHADERSOURCEPROC, ShaderSource, "glShaderSource")                              \
    X(PFNGLCOMPILESHADERPROC, CompileShader, "glCompileShader")                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv, "glGetShaderiv")                                 \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog, "glGetShaderInfoLog")                  \
    X(PFNGLDELETESHADERPROC, DeleteShader, "glDeleteShader")                              \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram, "glCreateProgram")                           \
    X(PFNGLATTACHSHADERPROC, AttachShader, "glAttachShader")                              \
    X(PFNGLLINKPROGRAMPROC, LinkProgram, "glLinkProgram")                                 \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv, "glGetProgramiv")                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog, "glGetProgramInfoLog")               \
    X(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")                                    \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")            \
    X(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")                                       \
    X(PFNGLUNIFORM1FPROC, Uniform1f, "glUniform1f")                                       \
    X(PFNGLUNIFORM2IPROC, Uniform2i, "glUniform2i")                                       \
    X(PFNGLUNIFORM4IPROC, Uniform4i, "glUniform4i")                                       \
    X(PFNGLUNIFORM2FPROC, Uniform2f, "glUniform2f")                                       \
    X(PFNGLUNIFORM4FPROC, Uniform4f, "glUniform4f")                                       \
    X(PFNGLUNIFORM3FPROC, Uniform3f, "glUniform3f")                                       \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv, "glUniform4fv")                                    \
    X(PFNGLBLENDCOLORPROC, BlendColor, "glBlendColor")                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate, "glBlendFuncSeparate")               \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate, "glBlendEquationSeparate")   \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, "glGenVertexArrays")                     \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, "glBindVertexArray")                     \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture, "glActiveTexture")                           \
    X(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")                                    \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")                           \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, "glDeleteVertexArrays")            \
    X(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")                                    \
    X(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")                                    \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray") \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, BindFragDataLocationIndexed, "glBindFragDataLocationIndexed") \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers, "glGenFramebuffers")                     \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer, "glBindFramebuffer")                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers, "glDeleteFramebuffers")            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D, "glFramebufferTexture2D")      \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus, "glCheckFramebufferStatus") \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer, "glBlitFramebuffer")                     \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers, "glGenRenderbuffers")                  \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers, "glDeleteRenderbuffers")         \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer, "glBindRenderbuffer")                  \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage, "glRenderbufferStorage")         \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer, "glFramebufferRenderbuffer")

// Optional, loaded after the required ones.
#define GL_API_OPTIONAL(X)                                                        \
    X(PFNGLGENQUERIESPROC, GenQueries, "glGenQueries")                            \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries, "glDeleteQueries")                   \
    X(PFNGLBEGINQUERYPROC, BeginQuery, "glBeginQuery")                            \
    X(PFNGLENDQUERYPROC, EndQuery, "glEndQuery")                                  \
    X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v, "glGetQueryObjectui64v") \
    X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv, "glGetQueryObjectiv")          \
    X(PFNGLQUERYCOUNTERPROC, QueryCounter, "glQueryCounter")                      \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram, "glDeleteProgram")                   \
    X(PFNGLMAPBUFFERPROC, MapBuffer, "glMapBuffer")                               \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer, "glUnmapBuffer")                         \
    X(PFNGLFENCESYNCPROC, FenceSync, "glFenceSync")                               \
    X(PFNGLWAITSYNCPROC, WaitSync, "glWaitSync")                                  \
    X(PFNGLDELETESYNCPROC, DeleteSync, "glDeleteSync")

struct GlApi {
#define GL_API_MEMBER(type, member, name) type member;
    GL_API_CORE(GL_API_MEMBER)
    GL_API_REQUIRED(GL_API_MEMBER)
    GL_API_OPTIONAL(GL_API_MEMBER)
#undef GL_API_MEMBER
};
extern GlApi gl;

constexpr i32 GL_API_REQUIRED_COUNT = 46;
constexpr i32 GL_API_OPTIONAL_COUNT = 13;

// Loads every entry point of the current context and installs the
// framebuffer-binding wrapper. Answers the name of the first core or
// required entry point that is missing, null when all are there (optional
// ones may still be null). `missing_name`, when not null, is loaded as
// missing whatever the driver answers (a test seam).
const char* gl_api_load(const char* missing_name);
// Forgets every entry point (all null).
void gl_api_clear();

// Present-thread slot mode: while `framebuffer` is not 0, binding
// framebuffer 0 through `gl.BindFramebuffer` binds it instead.
void gl_set_present_slot_framebuffer(GLuint framebuffer);
// The driver's bind, past the present-slot redirection (the slot code
// binds its own framebuffers and the real window with it).
void gl_bind_framebuffer_direct(GLenum target, GLuint framebuffer);
