/*
 * Holds the shared `gl_objects` record and the helpers that make programs, textures and
 * framebuffers through the `gl` table. The table must be loaded and the context current before any
 * helper runs. Failures are printed and answered as 0 or false, leaving the caller to decide
 * whether start-up goes on.
 */
#include "render_gl/context/gl_objects.h"

#include <cstdio>

#include "render_gl/context/gl_api.h"

GlObjects gl_objects;

namespace {
GLenum s_last_status = 0;

// Compiles one stage; 0 (the log printed) when it fails.
GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = gl.CreateShader(stage);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("corvane: GL shader compile failed: %s\n", log);
    gl.DeleteShader(shader);
    return 0;
}
}  // namespace

GLuint gl_link_program(const char* vertex_source, const char* fragment_source, bool dual_source) {
    const GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
    // Both stages are compiled before either is checked, so one run prints the errors of both.
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!vs || !fs) {
        if (vs) gl.DeleteShader(vs);
        if (fs) gl.DeleteShader(fs);
        return 0;
    }
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    // Output bindings take effect only at link time, so they have to be set before LinkProgram.
    // Both outputs go to colour 0, at index 0 and index 1.
    if (dual_source) {
        gl.BindFragDataLocationIndexed(program, 0, 0, "frag");
        gl.BindFragDataLocationIndexed(program, 0, 1, "blend_factor");
    }
    gl.LinkProgram(program);
    // A shader that is still attached is only marked for deletion and goes away with its program.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) return program;
    char log[1024] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    std::printf("corvane: GL program link failed: %s\n", log);
    return 0;
}

GLuint gl_create_texture(GLint internal_format, i32 width, i32 height, GLenum format, GLenum type,
                         const void* pixels) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps; with only level 0 defined, the texture would be
    // incomplete without this.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, pixels);
    return texture;
}

bool gl_create_framebuffer(GLuint* out, GLuint color_texture, GLuint depth_stencil) {
    gl.GenFramebuffers(1, out);
    gl.BindFramebuffer(GL_FRAMEBUFFER, *out);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture, 0);
    if (depth_stencil)
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
    s_last_status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    // This goes through the wrapper, so it binds the current present slot, if there is one, and
    // not always the window.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_status == GL_FRAMEBUFFER_COMPLETE) return true;
    std::printf("corvane: GL FBO incomplete (0x%X)\n", (unsigned)s_last_status);
    return false;
}

GLenum gl_last_framebuffer_status() { return s_last_status; }

bool gl_drain_errors() {
    bool any = false;
    // A lost context answers errors forever; a bounded drain cannot hang.
    for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) any = true;
    return any;
}
