// Precise vertices in the draw path. For many 3D triangles the GPU hands
// over sub-pixel positions, the GTE depth (SZ) of each vertex and a
// perspective weight (render_gl/draw/gl_draw_state.h). With them the
// draw path keeps a real depth buffer for opaque 3D triangles (a near
// limit, a relative tolerance and clears when the buffer went stale or the
// scene jumped in depth), makes colours perspective-correct, widens the
// edges of depth-tested triangles at high resolution so that no seam
// shows between neighbours, and packs the depth into the vertex as a code
// the programs read. The setters live in render_gl/gl_options.h, the
// bloom-source switch in render_gl/gl_bloom_sources.h. The context's
// thread, except where said.
#pragma once
#include <string>

#include "platform/types.h"

// ---- Settings (gl_pgxp_settings.cpp)

struct GlPgxpSettings {
    i32 depth;          // depth buffer for opaque 3D triangles (0/1)
    i32 color;          // perspective-correct colour (0/1)
    i32 seam;           // 0 off, 1 fine (the seam width), 2 wide (half a pixel)
    float threshold;    // SZ jump that clears the depth buffer (<= 0: never)
    i32 bloom;          // bloom sources are being marked (0/1)
};
const GlPgxpSettings& gl_pgxp_settings();
// Whether the renderer consumes precise vertex data: depth, perspective
// colour, a seam mode or bloom-source marking on. Installed as the GPU's
// question (gl_is_pgxp_active, gpu/renderer/gl_port.h); any thread.
bool gl_pgxp_active();

// The environment's values, read from the runtime switches on first use
// and kept: the near limit (PSX_PGXP_DEPTH_NEAR, 1024; an empty or
// unreadable value gives the default; not clamped), the tolerance
// (PSX_PGXP_DEPTH_TOL, 0.02, held to 0..0.5), the seam width in output
// pixels (PSX_PGXP_SEAM_PX, 1.0, negative values 0) and the triangle
// log's path (PSX_PGXP_TRI_LOG; empty: no log, nor for a path of 400
// characters or more).
struct GlPgxpEnv {
    float near_limit, tolerance, seam_px;
    std::string log_path;
};
const GlPgxpEnv& gl_pgxp_env();
void gl_pgxp_forget_env();   // test seam: read again on next use

// ---- Depth decisions and clears (gl_pgxp_depth.cpp)

// Whether a triangle is depth-tested: depth on, opaque, precise vertices
// with valid depths, and the near limit at most its smallest depth (a NaN
// depth left out of the minimum).
bool gl_depth_decision(bool depth_on, bool opaque, bool precise, bool depths_valid, const float* depths,
                       float near_limit);

enum GlDepthReason : i32 {
    GL_DEPTH_SETTING = 0,     // depth switched (on or off)
    GL_DEPTH_DRAW_AREA = 1,   // the draw area changed
    GL_DEPTH_FILL = 2,        // a fill
    GL_DEPTH_JUMP = 3,        // the scene jumped farther by the threshold
    GL_DEPTH_FRAME = 4,       // a frame was presented
};

// What decides the next clear. Frame generation keeps it across its
// redraws (save before, restore after).
struct GlDepthClearState {
    bool stale;          // clear before the next depth-tested triangle
    i32 reason;          // ... for this reason
    bool drawn;          // a depth-tested triangle has been drawn
    float last_average;  // the average depth of the last one
};
GlDepthClearState gl_depth_clear_state();
void gl_depth_set_clear_state(const GlDepthClearState& s);

// One depth-tested triangle of average depth `average` against the state:
// true (with the reason) when the buffer is to be cleared first. Clears
// for a jump of at least `threshold` (> 0) past the last average, else
// when stale; marks the buffer fresh and notes the triangle.
bool gl_depth_clear_due(GlDepthClearState* s, float average, float threshold, i32* reason);

// Before a depth-tested triangle is batched: a clear when due (both
// batches flushed, the far depth written over the draw area and 1,024
// columns beyond each side, which reaches the native-wide margins, "C" in
// the triangle log) and the counts.
void gl_depth_before_triangle(const float* depths);

// The buffer goes stale for `reason`, once a depth-tested triangle has
// been drawn (a fill, a change of the draw area, a presented frame) while
// depth is on.
void gl_depth_mark_stale(i32 reason);
// Depth switched: stale with reason 0 whatever was drawn.
void gl_depth_reset_stale();
// Start-up: stale with reason 0, nothing drawn.
void gl_depth_startup();

struct GlDepthStats {
    u64 triangles;      // depth-tested triangles
    u64 clears;
    u64 reasons[5];     // clears per reason
};
const GlDepthStats& gl_depth_stats();
void gl_depth_stats_reset();

// ---- Seams (gl_pgxp_seam.cpp)

// The widening in VRAM pixels of seam mode `mode` at effective scale
// `scale`: 2 half a pixel, 1 the seam width over the scale, from scale 2
// up; else 0.
float gl_seam_distance(i32 mode, i32 scale, float seam_px);

// A triangle to widen: positions, up to five attributes per vertex (r, g,
// b, then u, v), the depths, and the weights of perspective-correct
// re-interpolation (null: linear) for the colour and for u and v.
struct GlSeamTriangle {
    float x[3], y[3];
    float attr[3][5];
    i32 attrs;            // 3 colour only, 5 with u and v
    float sz[3];
    const float* color_weights;
    const float* uv_weights;
};
// Moves every edge out by `d` (sharp corners clipped to 2 d), then
// re-interpolates the attributes and the depths (1 / interpolated 1 / sz,
// held to 1..65535) at the new positions. Nothing for d <= 0 or a
// degenerate triangle; answers whether it moved.
bool gl_seam_widen(GlSeamTriangle* t, float d);

// ---- The triangle log (gl_pgxp_log.cpp)

// One line per batched triangle while the log path is set and "<path>.on"
// exists: kind ('G' colour, 'T' textured), depth-tested, blend value
// (-1 opaque), depths valid, each vertex's x, y and depth, the draw area.
void gl_tri_log_triangle(char kind, bool tested, i32 blend, bool depths_valid, const float* xs, const float* ys,
                         const float* depths);
void gl_tri_log_clear();   // "C"
void gl_tri_log_close();   // shutdown and tests

// ---- Per-triangle work of the batchers (gl_pgxp_depth.cpp)

// What the batchers do with a triangle's precise data, decided before its
// vertices are written.
struct GlPreciseTriangle {
    bool tested;    // depth-tested (the key's depth mode 1)
    bool coded;     // precise with valid depths: the vertices carry the depth code
    bool cp;        // perspective-correct colour
    i32 bloom;      // the key's bloom-source flag
};
// The decision for a triangle (opaque or not) from the draw state, with
// the clear it may need first.
GlPreciseTriangle gl_precise_begin(bool opaque);
// Seam widening of a depth-tested triangle at the current effective
// scale: positions, attributes and depths (updated in `t`).
void gl_precise_widen(const GlPreciseTriangle& p, GlSeamTriangle* t);
// The depth code sz + 65536 cp of a vertex (0 without a code).
float gl_depth_code(const GlPreciseTriangle& p, float sz);
