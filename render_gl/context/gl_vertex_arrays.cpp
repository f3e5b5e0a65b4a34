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
    // TexturedVertex, fourteen attributes.
    make_array(&o.textured_vao, &o.textured_vbo, 108,
               {{2, 0}, {2, 8}, {4, 16}, {2, 32}, {2, 40}, {1, 48}, {1, 52}, {4, 56}, {1, 72}, {1, 76}, {1, 80},
                {4, 84}, {1, 100}, {1, 104}});
    // A position in VRAM pixels, for the copy programs.
    make_array(&o.position_vao, &o.position_vbo, 8, {{2, 0}});
    gl.GenVertexArrays(1, &o.empty_vao);
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}
