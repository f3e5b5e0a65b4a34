// Precise-vertex, depth and perspective parameters of the next triangle,
// taken from the precision tracker for the vertex words in the GP0 FIFO.
#include <initializer_list>

#include "devices/pgxp_geometry.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/setup/setup.h"
#include "gpu/renderer/present_port.h"
#include "gpu/renderer/gl_port.h"

// Turns the FIFO vertex words of a triangle into the precise positions, depths and perspective
// weights the renderer uses for it. Both set-up functions reset the renderer's parameters and
// switch them on again only when lookups succeed, so a triangle does not inherit values from the
// one before. Lookups go through the replaceable vertex source, by word and source address.
// gpu_setup_precise_triangle also clears the perspective weights, so gpu_setup_perspective_w has
// to run after it for the same triangle.
static GpuPerspectiveCounters s_persp;

static const GpuVertexSource k_tracker = {pgxp_geometry_correction_enabled, pgxp_get_vertex,
                                          pgxp_lookup_screen_vertex};
static const GpuVertexSource* s_source = &k_tracker;

void gpu_set_vertex_source(const GpuVertexSource* source) { s_source = source ? source : &k_tracker; }

void gpu_get_perspective_counters(GpuPerspectiveCounters* out) { *out = s_persp; }

static u32 vertex_address(u32 word_index) {
    // The command's words are taken as consecutive in memory: word 3 of a command read from 0x1000
    // has address 0x100C. The unknown marker passes through without an offset, so that it stays
    // recognisable.
    const u32 src = g_gpu.gp0_cmd_source_addr;
    return src == GP0_SOURCE_UNKNOWN ? GP0_SOURCE_UNKNOWN : src + 4 * word_index;
}

static s64 distance2(const GteViewVertex& a, const GteViewVertex& b) {
    // Widening before the subtraction keeps the differences and their squares in 64 bits.
    const s64 dx = (s64)a.view_x - b.view_x, dy = (s64)a.view_y - b.view_y,
              dz = (s64)a.view_z - b.view_z;
    return dx * dx + dy * dy + dz * dz;
}

// View-space records of the three vertices for frame generation. A vertex
// with two candidates takes the one sharing its key with a neighbour's
// single record, else the one nearer to that neighbour in view space.
static void submit_view_geometry(const u32* word_index, const i32* xs, const i32* ys) {
    GteViewVertex found[3][2] = {};
    i32 counts[3];
    for (u32 i = 0; i < 3; ++i)
        counts[i] = gte_lookup_view_vertex(g_gpu.gp0_cmd_buf[word_index[i]], found[i]);
    GteViewVertex chosen[3];
    for (u32 i = 0; i < 3; ++i) {
        chosen[i] = found[i][0];
        if (counts[i] != 2) continue;
        const GteViewVertex* nearest_to = nullptr;
        bool keyed = false;
        // Only a neighbour with a single record can decide; one with two candidates is itself
        // ambiguous. The first key match wins, the distance test uses the first usable neighbour,
        // and without one candidate 0 stays.
        for (u32 n : {(i + 1) % 3, (i + 2) % 3}) {
            if (counts[n] != 1) continue;
            if (!nearest_to) nearest_to = &found[n][0];
            for (u32 c = 0; c < 2 && !keyed; ++c)
                if (found[i][c].key == found[n][0].key) chosen[i] = found[i][c], keyed = true;
        }
        if (!keyed && nearest_to &&
            distance2(found[i][1], *nearest_to) < distance2(found[i][0], *nearest_to))
            chosen[i] = found[i][1];
    }
    framegen_submit_geometry(chosen, xs, ys);
}

void gpu_setup_precise_triangle(const u32* word_index, const i32* xs, const i32* ys) {
    const bool opengl = renderer_get_type() == RENDERER_OPENGL;
    if (opengl) {
        gl_note_wide_triangle_recovery(0);
        const bool framegen = framegen_is_enabled();
        // Capture follows the frame generation switch from here, and the setter runs only on a
        // change.
        if (framegen != gte_view_vertex_capture_enabled()) gte_set_view_vertex_capture(framegen);
        if (gte_view_vertex_capture_enabled()) submit_view_geometry(word_index, xs, ys);
    }
    renderer_set_perspective_w(false, 0.0f, 0.0f, 0.0f);
    const bool depths = opengl && gl_is_pgxp_active();
    if (depths) renderer_set_vertex_depths(false, 0.0f, 0.0f, 0.0f);
    i32 px[3] = {}, py[3] = {};
    s16 z[3] = {};
    i32 matches = 0;
    if (s_source->geometry_correction()) {
        PgxpTriangleLog log{};
        for (u32 i = 0; i < 3; ++i) {
            const u32 word = g_gpu.gp0_cmd_buf[word_index[i]];
            const i32 ix = gpu_sext11(word), iy = gpu_sext11(word >> 16);
            // Seeded with the integer position in 16.16, so a lookup that leaves x and y alone
            // still yields a usable vertex.
            i32 x = ix * 65536, y = iy * 65536;
            const bool hit = s_source->get_vertex(vertex_address(word_index[i]), word, ix, iy, &x, &y,
                                             &z[i]) != 0;
            // The draw offset and any widescreen move of the integer vertex
            // carry over to the precise one.
            px[i] = x + (xs[i] - ix) * 65536;
            // For example, iy = 100 moved to ys = 104 with a precise y of 100.5 gives 104.5 in
            // 16.16.
            py[i] = y + (ys[i] - iy) * 65536;
            matches += hit;
            log.found[i] = hit, log.ix[i] = ix, log.iy[i] = iy;
            log.px[i] = px[i], log.py[i] = py[i], log.words[i] = word, log.depths[i] = z[i];
        }
        log.frame = gpu_get_frame_counter();
        log.source_address = g_gpu.gp0_cmd_source_addr;
        log.command = g_gpu.gp0_cmd_buf[0] >> 24;
        pgxp_note_vertex_matches(matches);
        pgxp_log_triangle(&log);
    }
    // A zero depth means none, and one such vertex withholds all three. With geometry correction
    // off, both z and matches stay zero, so the zeroed px and py are not submitted as valid.
    const bool all_depths = depths && z[0] != 0 && z[1] != 0 && z[2] != 0;
    if (matches > 0 || all_depths) {
        renderer_set_precise_vertices(true, px[0], py[0], px[1], py[1], px[2], py[2]);
        if (all_depths) renderer_set_vertex_depths(true, z[0], z[1], z[2]);
    } else {
        renderer_set_precise_vertices(false, 0, 0, 0, 0, 0, 0);
    }
}

// Weights 1/z of the three vertices, scaled so that the largest is 1.
void gpu_setup_perspective_w(const u32* word_index) {
    renderer_set_perspective_w(false, 0.0f, 0.0f, 0.0f);
    // Each call ends in exactly one of the other four counters, so they add up to this one.
    ++s_persp.calls;
    if (!gpu_is_perspective_texturing()) {
        ++s_persp.switched_off;
        return;
    }
    if (g_gpu.gp0_cmd_source_addr == GP0_SOURCE_UNKNOWN) {
        ++s_persp.no_source;
        return;
    }
    f32 w[3];
    for (u32 i = 0; i < 3; ++i) {
        i32 x, y;
        u16 z = 0;
        // Dropping the top three bits makes the mirrors of an address equal: 0x80010000 is looked
        // up as 0x00010000.
        const u32 address = vertex_address(word_index[i]) & 0x1FFFFFFF;
        if (!s_source->lookup_screen_vertex(address, g_gpu.gp0_cmd_buf[word_index[i]], &x, &y, &z) ||
            z == 0) {
            // One missing vertex abandons the whole triangle; the weights stay off from the reset
            // above.
            ++s_persp.not_found;
            return;
        }
        w[i] = 1.0f / (f32)z;
    }
    // Depths 100, 200 and 400 give 0.01, 0.005 and 0.0025, which are passed on as 1, 0.5 and 0.25.
    const f32 top = w[0] > w[1] ? (w[0] > w[2] ? w[0] : w[2]) : (w[1] > w[2] ? w[1] : w[2]);
    if (top > 0.0f) {
        renderer_set_perspective_w(true, w[0] / top, w[1] / top, w[2] / top);
        ++s_persp.set;
    }
}
