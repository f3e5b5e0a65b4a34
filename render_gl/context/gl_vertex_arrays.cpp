// The vertex arrays of the draw and copy paths, each with its own array
// buffer; attributes are 32-bit floats, not normalised.
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context_internal.h"
#include "render_gl/context/gl_objects.h"

#include <cstdint>

namespace {
struct Attribute {
    GLint floats;
    GLsizei offset;
};

template <size_t N>
void make_array(GLuint* vao, GLuint* vbo, GLsizei stride, const Attribute (&attributes)[N]) {
    gl.GenVertexArrays(1, vao);
    gl.BindVertexArray(*vao);
    gl.GenBuffers(1, vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, *vbo);
    for (GLuint i = 0; i < N; ++i) {
        gl.EnableVertexAttribArray(i);
        gl.VertexAttribPointer(i, attributes[i].floats, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<const void*>((uintptr_t)attributes[i].offset));
    }
}
}  // namespace

void gl_build_vertex_arrays() {
    GlObjects& o = gl_objects;
    // ColorVertex: position, colour, the triangle's x, y and colour setup.
    make_array(&o.color_vao, &o.color_vbo, 60, {{2, 0}, {4, 8}, {3, 24}, {3, 36}, {3, 48}});
    // TexturedVertex: position, texel, colour, page and CLUT, depth and raw
    // flag, limits, semi code with q and window, HD source, HD mode with
    // filter, the triangle's packed corners, texels and colours.
    make_array(&o.textured_vao, &o.textured_vbo, 144,
               {{2, 0}, {2, 8}, {4, 16}, {4, 32}, {2, 48}, {4, 56}, {3, 72}, {4, 84}, {2, 100}, {3, 108}, {3, 120},
                {3, 132}});
    // A position in VRAM pixels, for the copy programs.
    make_array(&o.position_vao, &o.position_vbo, 8, {{2, 0}});
    gl.GenVertexArrays(1, &o.empty_vao);
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}
