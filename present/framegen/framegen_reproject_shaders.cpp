// Reprojection's three programs. The mesh program's warp is mirrored on the
// CPU by framegen_reproject_mesh.cpp: a change to one is a change to both.
#include "present/framegen/framegen_reproject_internal.h"

// The depth map: inverse depth, kind and view of whatever was drawn last at
// each texel (positions in depth-map texels, rows top down as on screen).
const char* const framegen_depth_vs = R"(#version 330 core
layout(location = 0) in vec4 a;
layout(location = 1) in float av;
uniform vec2 u_size;
out float v_inv_z;
flat out vec2 v_kind_view;
void main() {
    v_inv_z = a.z;
    v_kind_view = vec2(a.w, av);
    gl_Position = vec4(a.xy / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Inverse depth is interpolated across the triangle while kind and view come flat from one vertex,
// so a texel never holds a blend such as kind 1.5 between a 1 and a 2. With w = 1 in the vertex
// program the interpolation is linear on screen, which is how the inverse depth of a plane varies.
// The mesh program reads x as inverse depth, y as kind and z as view, so this order must stay in
// step with its rigid test.
const char* const framegen_depth_fs = R"(#version 330 core
in float v_inv_z;
flat in vec2 v_kind_view;
out vec4 frag;
void main() { frag = vec4(v_inv_z, v_kind_view, 1.0); }
)";

// The grid mesh: six vertices per display pixel made from the vertex index.
const char* const framegen_mesh_vs = R"(#version 330 core
uniform sampler2D u_z;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
out vec2 v_src;
flat out float v_bad;

vec4 at(ivec2 q) {
    ivec2 t = ivec2(clamp(vec2(q) * u_zs, vec2(0.0), u_zsize - 1.0));
    return texelFetch(u_z, t, 0);
}
bool rigid(vec4 s) { return s.y >= 0.5 && s.y <= 1.5 && s.x > 0.0; }

void main() {
    int cell = gl_VertexID / 6;
    int c = gl_VertexID - cell * 6;
    int cw = int(u_grid.x) - 1;
    ivec2 base = ivec2(cell % cw, cell / cw);
    ivec2 off = c == 0 ? ivec2(0, 0) : (c == 1 || c == 3) ? ivec2(1, 0) : (c == 2 || c == 5) ? ivec2(0, 1) : ivec2(1, 1);
    ivec2 g = base + off;
    vec2 p = vec2(g);
    vec4 s0 = at(base), s1 = at(base + ivec2(1, 0)), s2 = at(base + ivec2(0, 1)), s3 = at(base + ivec2(1, 1));
    bool bad = !rigid(s0) || !rigid(s1) || !rigid(s2) || !rigid(s3) ||
               s1.z != s0.z || s2.z != s0.z || s3.z != s0.z;
    if (!bad) {
        float z0 = 1.0 / s0.x, z1 = 1.0 / s1.x, z2 = 1.0 / s2.x, z3 = 1.0 / s3.x;
        float zmin = min(min(z0, z1), min(z2, z3)), zmax = max(max(z0, z1), max(z2, z3));
        bad = zmax > zmin * 1.06 + 4.0;
    }
    vec2 np = p;
    float depth = 1.0;
    if (!bad) {
        vec4 s = at(g);
        float Z = 1.0 / s.x;
        int v = clamp(int(s.z + 0.5), 0, 3);
        vec4 V = u_view[v];
        vec2 rel = p - u_ox;
        vec3 P = vec3((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z);
        vec4 r0 = u_M[3 * v], r1 = u_M[3 * v + 1], r2 = u_M[3 * v + 2];
        vec3 t = vec3(dot(r0.xyz, P) + r0.w, dot(r1.xyz, P) + r1.w, dot(r2.xyz, P) + r2.w);
        t.z = max(t.z, max(16.0, 0.25 * Z));
        np = vec2(V.z * t.x / t.z + V.x, V.z * t.y / t.z + V.y) + u_ox;
        depth = clamp(t.z / 262144.0, 0.0, 1.0);
    }
    gl_Position = vec4(np / u_size * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    v_src = p;
    v_bad = bad ? 1.0 : 0.0;
}
)";

// All six vertices of a cell carry the same v_bad, so a bad cell is discarded whole and the target
// keeps what it held there. v_src is the unwarped grid position: the colour comes from where the
// point was, while gl_Position says where it goes. Scaling by u_S turns display pixels into source
// texels: with u_S = 2 and u_srcorg = 0, v_src (10.25, 5.5) reads texel (20, 11). The clamp keeps
// the last row and column inside the texture. With u_dbg at 1 the source position shows as a ramp
// repeating every 32 pixels.
const char* const framegen_mesh_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in float v_bad;
out vec4 frag;
void main() {
    if (v_bad > 0.5) discard;
    if (u_dbg == 1) {
        frag = vec4(fract(v_src / 32.0), 0.5, 1.0);
        return;
    }
    ivec2 t = clamp(ivec2((u_srcorg + v_src) * u_S), ivec2(0), textureSize(u_src, 0) - 1);
    frag = texelFetch(u_src, t, 0);
}
)";

// The compose pass: one triangle over the viewport (the scissor keeps it to
// the display area).
const char* const framegen_compose_vs = R"(#version 330 core
void main() {
    vec2 c = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(c, 0.0, 1.0);
}
)";

const char* const framegen_compose_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform int u_has_prev;
uniform vec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
out vec4 frag;
void main() {
    vec2 w = gl_FragCoord.xy;
    vec2 p = (w - u_org) / u_S;
    float kind = texelFetch(u_z, ivec2(clamp(p * 2.0, vec2(0.0), u_zsize - 1.0)), 0).y;
    ivec2 t = ivec2(w - u_org + u_srcorg * u_S);
    if (u_dbg == 2) {
        frag = kind > 2.5 ? vec4(1.0, 0.0, 1.0, 1.0)
             : kind > 1.5 ? vec4(1.0, 1.0, 0.0, 1.0)
             : kind > 0.5 ? vec4(0.0, 0.0, 0.0, 1.0)
             : vec4(1.0, 0.0, 0.5, 1.0);
        return;
    }
    if (kind > 2.5) {
        frag = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
        return;
    }
    if (kind > 0.5) discard;
    frag = texelFetch(u_src, t, 0);
}
)";
