// Reprojection on the GPU: the base copy, the depth map (once per real
// frame), the mesh pass and the compose pass. Every failure restores the GL
// state it changed and answers false; the generation step then copies the
// real image and redraws instead.
#include "present/framegen/framegen_reproject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/switches.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_reproject_internal.h"
#include "present/framegen/framegen_reproject_mesh.h"
#include "present/framegen/framegen_warp.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"

namespace {
// Key of a map that belongs to no frame. It stands while a map is being built and stays if the
// build fails, so the next call builds again.
constexpr u64 k_no_key = ~0ull;
// The mesh is drawn in batches of whole cells: Mesa's softpipe gets the
// vertex index wrong past the first 4096 vertices of one attribute-less draw.
constexpr u64 k_mesh_batch = 4092;

// Filled by position in look_up_locations, so a field added or moved here needs the same change
// there.
struct MeshLocations {
    GLint z, zsize, zs, grid, size, ox, view, M, src, srcorg, S, dbg;
};
struct ComposeLocations {
    GLint src, z, prev, has_prev, zsize, org, srcorg, S, dbg;
};

// All zero means nothing is built. `ready` is set last in framegen_reproject_init, so a set with a
// failed program does not count as usable.
struct Programs {
    GLuint depth, mesh, compose;
    GLint depth_size;
    MeshLocations m;
    ComposeLocations c;
    // `vao` holds the depth vertex layout. `empty_vao` has no attributes and serves the mesh and
    // compose draws, because a core profile needs some vertex array bound to draw.
    GLuint vao, empty_vao, buffer;
    // This and `no_prev` are copied from the switches when the programs are built, so a later
    // change shows only after a release and a new build.
    i32 debug;
    bool no_prev;
    bool ready;
} s_p = {};

// `key` names the real frame the texels were drawn for. The spans in s_spans are filled by the
// same render_map call and are reused under the same key.
struct DepthMap {
    GLuint texture, framebuffer;
    i32 width, height;   // texels
    u64 key;
} s_map = {0, 0, 0, 0, k_no_key};

// The mesh rows' drawable cells under the current depth map.
struct Spans {
    FramegenMeshSpan* rows;
    i32 capacity;
} s_spans = {};

// Makes room for `rows` entries and does not shrink. A failed realloc leaves the old block valid,
// which is why the pointer is replaced only after the check.
bool grow_spans(i32 rows) {
    if (rows <= s_spans.capacity) return true;
    void* p = std::realloc(s_spans.rows, (size_t)rows * sizeof(FramegenMeshSpan));
    if (!p) return false;
    s_spans.rows = static_cast<FramegenMeshSpan*>(p), s_spans.capacity = rows;
    return true;
}

// Read only while the compose program is being linked, so programs that are already built are not
// affected.
bool s_break_for_test = false;

void delete_program(GLuint* p) {
    if (*p && gl.DeleteProgram) gl.DeleteProgram(*p);
    *p = 0;
}

// Also cleans up a half-built set after a failed link, since names that are 0 are skipped. The
// final reset clears `ready` too.
void delete_programs() {
    delete_program(&s_p.depth);
    delete_program(&s_p.mesh);
    delete_program(&s_p.compose);
    if (s_p.vao) gl.DeleteVertexArrays(1, &s_p.vao);
    if (s_p.empty_vao) gl.DeleteVertexArrays(1, &s_p.empty_vao);
    if (s_p.buffer) gl.DeleteBuffers(1, &s_p.buffer);
    s_p = Programs{};
}

// Resets the key with the objects, so a new texture of the same size cannot be taken for one
// already drawn.
void delete_map() {
    if (s_map.framebuffer) gl.DeleteFramebuffers(1, &s_map.framebuffer);
    if (s_map.texture) gl.DeleteTextures(1, &s_map.texture);
    s_map = DepthMap{0, 0, 0, 0, k_no_key};
}

void look_up_locations() {
    s_p.depth_size = gl.GetUniformLocation(s_p.depth, "u_size");
    const GLuint m = s_p.mesh, c = s_p.compose;
    // The initialisers go by position and must keep the field order of MeshLocations;
    // ComposeLocations below follows the same rule.
    s_p.m = MeshLocations{gl.GetUniformLocation(m, "u_z"),      gl.GetUniformLocation(m, "u_zsize"),
                          gl.GetUniformLocation(m, "u_zs"),     gl.GetUniformLocation(m, "u_grid"),
                          gl.GetUniformLocation(m, "u_size"),   gl.GetUniformLocation(m, "u_ox"),
                          gl.GetUniformLocation(m, "u_view"),   gl.GetUniformLocation(m, "u_M"),
                          gl.GetUniformLocation(m, "u_src"),    gl.GetUniformLocation(m, "u_srcorg"),
                          gl.GetUniformLocation(m, "u_S"),      gl.GetUniformLocation(m, "u_dbg")};
    s_p.c = ComposeLocations{gl.GetUniformLocation(c, "u_src"),    gl.GetUniformLocation(c, "u_z"),
                             gl.GetUniformLocation(c, "u_prev"),   gl.GetUniformLocation(c, "u_has_prev"),
                             gl.GetUniformLocation(c, "u_zsize"),  gl.GetUniformLocation(c, "u_org"),
                             gl.GetUniformLocation(c, "u_srcorg"), gl.GetUniformLocation(c, "u_S"),
                             gl.GetUniformLocation(c, "u_dbg")};
}

// Attribute 0 takes x, y, inverse depth and kind; attribute 1 takes the view, in the order put()
// writes them. VertexAttribPointer records the bound buffer in the vertex array, so unbinding the
// buffer at the end does not lose it.
void make_vertex_arrays() {
    gl.GenVertexArrays(1, &s_p.vao);
    gl.GenVertexArrays(1, &s_p.empty_vao);
    gl.GenBuffers(1, &s_p.buffer);
    gl.BindVertexArray(s_p.vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, s_p.buffer);
    const GLsizei stride = FRAMEGEN_DEPTH_VERTEX_FLOATS * sizeof(float);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// The GL state reprojection changes, as it was.
struct SavedState {
    GLint viewport[4], scissor[4];
    GLint scissor_on, blend_on, stencil_on, depth_on, depth_func, depth_mask;
    GLint unit1, unit2;
};

// Besides saving, this leaves unit 0 active and turns off what would disturb the passes. The
// program, vertex array and framebuffer bindings are not saved; restore_state sets them to 0.
SavedState save_state() {
    SavedState s = {};
    gl.GetIntegerv(GL_VIEWPORT, s.viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, s.scissor);
    gl.GetIntegerv(GL_SCISSOR_TEST, &s.scissor_on);
    gl.GetIntegerv(GL_BLEND, &s.blend_on);
    gl.GetIntegerv(GL_STENCIL_TEST, &s.stencil_on);
    gl.GetIntegerv(GL_DEPTH_TEST, &s.depth_on);
    gl.GetIntegerv(GL_DEPTH_FUNC, &s.depth_func);
    gl.GetIntegerv(GL_DEPTH_WRITEMASK, &s.depth_mask);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s.unit1);
    gl.ActiveTexture(GL_TEXTURE2);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s.unit2);
    gl.ActiveTexture(GL_TEXTURE0);
    // The scissor also clips blits and clears, so it has to be off before the base copy and the
    // depth map clear.
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_STENCIL_TEST);
    return s;
}

void enable(GLenum cap, GLint on) {
    if (on) gl.Enable(cap);
    else gl.Disable(cap);
}

// Hands `result` through, so a failing step can restore and return in one statement.
bool restore_state(const SavedState& s, bool result) {
    gl.ActiveTexture(GL_TEXTURE2);
    gl.BindTexture(GL_TEXTURE_2D, (GLuint)s.unit2);
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, (GLuint)s.unit1);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    gl.Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    enable(GL_SCISSOR_TEST, s.scissor_on);
    enable(GL_BLEND, s.blend_on);
    enable(GL_STENCIL_TEST, s.stencil_on);
    enable(GL_DEPTH_TEST, s.depth_on);
    gl.DepthFunc((GLenum)s.depth_func);
    gl.DepthMask((GLboolean)s.depth_mask);
    return result;
}

// The index selects the saved display image and is part of the map key; -1 means the pointer is
// not one of the pool's journals.
i32 journal_index(const FramegenJournal* j) {
    for (i32 i = 0; i < FRAMEGEN_JOURNALS; ++i)
        if (framegen_journal(i) == j) return i;
    return -1;
}

// The depth map of (2 x width) x (2 x height) texels, made when its size changed.
bool ensure_map(i32 w, i32 h) {
    // A kept texture may still hold another frame's map; the caller's key check decides that, not
    // this size check.
    if (s_map.texture && s_map.width == w && s_map.height == h) return true;
    delete_map();
    s_map.texture = gl_create_texture(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
    s_map.width = w, s_map.height = h;
    framegen_plan_skip_cost_samples(3);
    // The framebuffer is tried only once the texture exists. On failure delete_map zeroes the
    // sizes as well, so the next call starts afresh.
    if (!s_map.texture || !gl_create_framebuffer(&s_map.framebuffer, s_map.texture, 0)) {
        delete_map();
        return false;
    }
    return true;
}

// Builds the vertices on the CPU, derives the row spans from them, then draws them into the map.
// They stay in drawing order with the static stamps last, so later triangles overwrite earlier
// ones.
bool render_map(const FramegenJournal* source, const FramegenJournal* other, float extra,
                const FramegenDepthInputs& in, i32 width, i32 height) {
    u32 count = 0;
    // The span rows must exist before framegen_mesh_spans fills them. There is one per display
    // row, not per map row, although the map has twice as many.
    if (!framegen_depth_build(source, other, extra, in, &count) || !grow_spans(height)) return false;
    framegen_mesh_spans(framegen_depth_vertices(), count, width, height, s_spans.rows);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_map.framebuffer);
    gl.Viewport(0, 0, s_map.width, s_map.height);
    // Texels that no triangle covers stay 0 in every channel, and 0 is also the number of the
    // static kind.
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // A frame without vertices is no failure: the cleared map is its map.
    if (count) {
        gl.BindVertexArray(s_p.vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, s_p.buffer);
        gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)count * FRAMEGEN_DEPTH_VERTEX_FLOATS * sizeof(float),
                      framegen_depth_vertices(), GL_STREAM_DRAW);
        gl.UseProgram(s_p.depth);
        gl.Uniform2f(s_p.depth_size, (float)s_map.width, (float)s_map.height);
        gl.DrawArrays(GL_TRIANGLES, 0, (GLsizei)count);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    return true;
}

// Leaves `unit` active, so callers that need unit 0 must select it again.
void bind_unit(GLenum unit, GLuint texture) {
    gl.ActiveTexture(unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
}
}  // namespace

// Costs one test once the programs exist. Without a context it answers false but does not fall
// back, so a later call can still build; a failed link deletes the partial set and does fall back.
bool framegen_reproject_init() {
    if (s_p.ready) return true;
    if (!gl_has_context()) return false;
    framegen_plan_skip_cost_samples(4);
    static const char* const k_broken = "#version 330 core\nnot a shader\n";
    s_p.depth = gl_link_program(framegen_depth_vs, framegen_depth_fs, false);
    s_p.mesh = gl_link_program(framegen_mesh_vs, framegen_mesh_fs, false);
    s_p.compose = gl_link_program(framegen_compose_vs, s_break_for_test ? k_broken : framegen_compose_fs, false);
    // Uniform4fv is a loaded function pointer that the mesh pass needs for its view and matrix
    // arrays, so its absence counts as a failed build.
    if (!s_p.depth || !s_p.mesh || !s_p.compose || !gl.Uniform4fv) {
        delete_programs();
        framegen_method_fall_back();
        return false;
    }
    look_up_locations();
    s_p.debug = runtime_switches.rp_debug;
    s_p.no_prev = runtime_switches.rp_noprev;
    make_vertex_arrays();
    s_p.ready = true;
    return true;
}

bool framegen_reproject(const FramegenJournal* source, const FramegenJournal* other, double f, u32 framebuffer,
                        i32 x0, i32 y0, i32 width, i32 height, float extra_columns, i32 scale) {
    // These refusals come before save_state, so there is nothing to restore. From the save
    // onwards, every return goes through restore_state.
    if (!source || !framegen_reproject_init() || width < 1 || height < 1 || scale < 1) return false;
    const FramegenPlacement* placements = nullptr;
    const FramegenCameraResult* est = framegen_plan_estimate(&placements);
    FramegenDepthInputs in = {est, placements, {}, framegen_min_view_area(est)};
    // Fills in.view, which classify and the mesh pass both read. Without an estimate no view gets
    // its valid flag, so no triangle becomes rigid.
    framegen_view_intrinsics(&source->vertices, est, placements, in.view);

    const SavedState saved = save_state();
    const i32 sw = width * scale, sh = height * scale;
    FramegenSavedImage src = {}, prev = {};
    // The source image must match the target exactly, as the base copy is one to one. An area of
    // 320 x 240 at scale 2 needs a saved image of 640 x 480.
    if (!framegen_saved_image(journal_index(source), &src) || src.scale != scale || src.width != sw ||
        src.height != sh)
        return restore_state(saved, false);
    // A missing or differently sized older image is not an error; the compose pass is then told to
    // do without it.
    const bool have_prev = other && framegen_saved_image(journal_index(other), &prev) && prev.width == sw &&
                           prev.height == sh;

    // The base copy: what shows wherever neither pass draws.
    const i32 dx = x0 * scale, dy = y0 * scale;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src.framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.BlitFramebuffer(0, 0, sw, sh, dx, dy, dx + sw, dy + sh, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    // Two map texels per display pixel each way, so 320 x 240 gives 640 x 480. The depth vertices
    // are doubled to match, and u.zs carries the same factor.
    const i32 zw = 2 * width, zh = 2 * height;
    // With flips 10, journal 1 and width 320 the key is 40960 + 1024 + 320 = 42304. The parts stay
    // apart while the width is below 1024 and the index below 4. The fraction f is left out, so
    // further in-between frames of the same real frame reuse the map.
    const u64 key = framegen_plan_view().flips * 4096 + (u64)journal_index(source) * 1024 + (u64)width;
    if (!(s_map.texture && s_map.width == zw && s_map.height == zh && s_map.key == key)) {
        if (!ensure_map(zw, zh)) return restore_state(saved, false);
        // Dropped before drawing, because render_map overwrites the spans and texels and may fail
        // halfway.
        s_map.key = k_no_key;
        if (!render_map(source, other, extra_columns, in, width, height)) return restore_state(saved, false);
        s_map.key = key;
    }

    FramegenMeshUniforms u = {};
    // A row of `width` cells has width + 1 corner points, and likewise for the height.
    u.grid[0] = (float)(width + 1), u.grid[1] = (float)(height + 1);
    u.size[0] = (float)width, u.size[1] = (float)height;
    u.ox[0] = extra_columns;
    u.zsize[0] = (float)zw, u.zsize[1] = (float)zh;
    u.zs = 2.0f;
    std::memcpy(u.view, in.view, sizeof u.view);
    const u32 views = est ? std::min(est->views, FRAMEGEN_MAX_VIEWS) : 0;
    for (u32 l = 0; l < views; ++l) {
        float R[9], T[3];
        // A view without a pose at f keeps the zero rows set above.
        if (!framegen_camera_pose_at(est, (i32)l, f, R, T)) continue;
        // Each view takes three rows of four, rotation then translation, so a row times (x, y, z,
        // 1) gives one camera coordinate. Row 1 of view 2 is M[7].
        for (int r = 0; r < 3; ++r)
            u.M[3 * l + r][0] = R[3 * r], u.M[3 * l + r][1] = R[3 * r + 1], u.M[3 * l + r][2] = R[3 * r + 2],
                         u.M[3 * l + r][3] = T[r];
    }

    // The mesh pass: every good cell where the camera at f sees it, nearer ones winning.
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Viewport(dx, dy, sw, sh);
    // A clear ignores the viewport, so the scissor is what keeps the depth clears inside the
    // display area.
    gl.Scissor(dx, dy, sw, sh);
    gl.Enable(GL_SCISSOR_TEST);
    // Depth writes must be on before the clear, which otherwise changes nothing.
    gl.DepthMask(GL_TRUE);
    gl.ClearDepth(1.0);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LESS);
    bind_unit(GL_TEXTURE0, src.texture);
    bind_unit(GL_TEXTURE1, s_map.texture);
    gl.UseProgram(s_p.mesh);
    gl.Uniform1i(s_p.m.src, 0);
    gl.Uniform1i(s_p.m.z, 1);
    gl.Uniform2f(s_p.m.zsize, u.zsize[0], u.zsize[1]);
    gl.Uniform1f(s_p.m.zs, u.zs);
    gl.Uniform2f(s_p.m.grid, u.grid[0], u.grid[1]);
    gl.Uniform2f(s_p.m.size, u.size[0], u.size[1]);
    gl.Uniform2f(s_p.m.ox, u.ox[0], u.ox[1]);
    gl.Uniform4fv(s_p.m.view, 4, &u.view[0][0]);
    gl.Uniform4fv(s_p.m.M, 12, &u.M[0][0]);
    gl.Uniform2f(s_p.m.srcorg, 0.0f, 0.0f);
    gl.Uniform1f(s_p.m.S, (float)scale);
    gl.Uniform1i(s_p.m.dbg, s_p.debug);
    gl.BindVertexArray(s_p.empty_vao);
    // Only the cells that rigid triangles reach: the others are all dropped
    // by the program, and their vertices and triangles are most of the
    // mesh's cost on a CPU rasteriser. Rows that meet end to end are one run.
    auto draw_run = [](u64 first, u64 end) {
        // 4092 vertices are 682 cells of six, so a batch does not split a cell. An empty run, such
        // as the first 0 to 0, draws nothing.
        for (u64 at = first; at < end; at += k_mesh_batch)
            gl.DrawArrays(GL_TRIANGLES, (GLint)at, (GLsizei)std::min<u64>(k_mesh_batch, end - at));
    };
    u64 run_first = 0, run_end = 0;
    for (i32 r = 0; r < height; ++r) {
        const FramegenMeshSpan& span = s_spans.rows[r];
        if (span.first >= span.end) continue;
        // Cells are numbered row by row with six vertices each. At width 320, row 2 with the span
        // 10 to 50 covers vertices 3900 to 4140.
        const u64 first = ((u64)r * (u64)width + (u64)span.first) * 6, end = ((u64)r * (u64)width + (u64)span.end) * 6;
        // A full row 0 of 320 cells ends at vertex 1920, where a row 1 starting at cell 0 begins,
        // so the two join. A gap draws the finished run and starts another.
        if (first != run_end) {
            draw_run(run_first, run_end);
            run_first = first;
        }
        run_end = end;
    }
    // The loop draws a run only when the next one starts, so the last is still pending here.
    draw_run(run_first, run_end);

    // The compose pass: static elements back unmoved, own-motion areas from the older frame.
    gl.Disable(GL_DEPTH_TEST);
    gl.DepthFunc(GL_LEQUAL);
    // Still limited by the scissor. It removes the mesh's depths, so later drawing in this area
    // does not test against them.
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    // Unit 2 gets a texture either way; u_has_prev tells the program whether it is really the
    // older image.
    bind_unit(GL_TEXTURE2, have_prev ? prev.texture : src.texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.UseProgram(s_p.compose);
    gl.Uniform1i(s_p.c.src, 0);
    gl.Uniform1i(s_p.c.z, 1);
    gl.Uniform1i(s_p.c.prev, 2);
    gl.Uniform1i(s_p.c.has_prev, have_prev && !s_p.no_prev ? 1 : 0);
    gl.Uniform2f(s_p.c.zsize, u.zsize[0], u.zsize[1]);
    gl.Uniform2f(s_p.c.org, (float)dx, (float)dy);
    gl.Uniform2f(s_p.c.srcorg, 0.0f, 0.0f);
    gl.Uniform1f(s_p.c.S, (float)scale);
    gl.Uniform1i(s_p.c.dbg, s_p.debug);
    // Uses the empty vertex array, viewport and scissor left from the mesh pass.
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return restore_state(saved, true);
}

// Without a context the GL names cannot be deleted and are only forgotten. The map key and the
// spans go together, so no later call can match a key whose spans are gone.
void framegen_reproject_release() {
    if (gl_has_context()) {
        delete_programs();
        delete_map();
    }
    s_p = Programs{};
    s_map = DepthMap{0, 0, 0, 0, k_no_key};
    std::free(s_spans.rows);
    s_spans = Spans{};
    framegen_depth_release();
}

void framegen_reproject_break_for_test(bool broken) { s_break_for_test = broken; }
