// Synthetic frames for reprojection's tests: journals filled by hand with
// triangles and rectangles, their vertex records, and a camera estimate of
// one view whose camera is at (cx, cy) with projection distance H.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_journal.h"
#include "render_gl/ring/gl_ring_ops.h"

namespace reproject_test {

struct Camera {
    float cx, cy, H;
};

// Appends a command (op, payload words) to a journal; `record`: its vertex record, -1 none.
inline void add_command(FramegenJournal* j, s16 op, const std::vector<i32>& words, i32 record) {
    const u32 bytes = (u32)(words.size() * 4);
    const u64 need = j->used + 8 + bytes;
    if (need > j->capacity) {
        j->capacity = need * 2 + 256;
        j->commands = static_cast<u8*>(std::realloc(j->commands, j->capacity));
    }
    u8* at = j->commands + j->used;
    const s16 head[2] = {op, 0};
    std::memcpy(at, head, 4);
    std::memcpy(at + 4, &bytes, 4);
    if (bytes) std::memcpy(at + 8, words.data(), bytes);
    if (j->command_count + 1 > j->offsets_capacity) {
        j->offsets_capacity = (j->command_count + 1) * 2;
        j->command_offsets = static_cast<u32*>(std::realloc(j->command_offsets, j->offsets_capacity * 4));
    }
    if (j->command_count + 1 > j->command_vertex_capacity) {
        j->command_vertex_capacity = (j->command_count + 1) * 2;
        j->command_vertex = static_cast<i32*>(std::realloc(j->command_vertex, j->command_vertex_capacity * 4));
    }
    j->command_offsets[j->command_count] = (u32)j->used;
    j->command_vertex[j->command_count] = record;
    ++j->command_count;
    j->used = need;
}

// A triangle at display-relative screen positions; with `keyed` its vertices
// have view-space data at depth z[k] seen by `cam`.
inline void add_triangle(FramegenJournal* j, const float (&sx)[3], const float (&sy)[3], bool keyed, const float (&z)[3],
                         const Camera& cam, u32 prim_hash = 0x51, u32 view_key = 0x77) {
    FramegenVertexRecord r = {};
    r.command = j->command_count;
    r.prim_hash = prim_hash;
    r.view_key = view_key;
    r.area[0] = 0, r.area[1] = 0, r.area[2] = (float)j->display[2], r.area[3] = (float)j->display[3];
    for (int k = 0; k < 3; ++k) {
        r.screen_x[k] = sx[k], r.screen_y[k] = sy[k];
        if (!keyed) continue;
        r.vertex_keys[k] = 1000 + 3 * j->vertices.count + k;
        r.view_pos[3 * k] = (sx[k] - cam.cx) * z[k] / cam.H;
        r.view_pos[3 * k + 1] = (sy[k] - cam.cy) * z[k] / cam.H;
        r.view_pos[3 * k + 2] = z[k];
        r.proj_distance[k] = cam.H;
    }
    framegen_draw_list_append(&j->vertices, &r);
    const i32 x = j->display[0], y = j->display[1];
    add_command(j, GL_OP_FLAT_TRIANGLE,
                {x + (i32)sx[0], y + (i32)sy[0], x + (i32)sx[1], y + (i32)sy[1], x + (i32)sx[2], y + (i32)sy[2], 0},
                (i32)j->vertices.count - 1);
}

// The whole display as two keyed triangles at depth z.
inline void add_backdrop(FramegenJournal* j, float z, const Camera& cam) {
    const float w = (float)j->display[2], h = (float)j->display[3];
    add_triangle(j, {0, w, 0}, {0, 0, h}, true, {z, z, z}, cam);
    add_triangle(j, {w, w, 0}, {0, h, h}, true, {z, z, z}, cam);
}

inline void add_rect(FramegenJournal* j, i32 x, i32 y, i32 w, i32 h) {
    add_command(j, GL_OP_FLAT_RECT, {j->display[0] + x, j->display[1] + y, w, h, 0}, -1);
}

inline void set_display(FramegenJournal* j, i32 x, i32 y, i32 w, i32 h, i32 scale = 1) {
    j->display[0] = x, j->display[1] = y, j->display[2] = w, j->display[3] = h;
    j->scale = scale;
    j->valid = 1;
}

// One accepted view over the whole display moved by `t`, no rotation.
inline FramegenCameraResult one_view(const FramegenJournal* source, double tx, double ty, double tz) {
    FramegenCameraResult e = {};
    e.verdict_ok = 1;
    e.mode = 1;
    e.views = 1;
    e.prims = source->vertices.count;
    FramegenCameraView& v = e.view[0];
    v.key = 0x77;
    v.ok = 1;
    v.area[0] = 0, v.area[1] = 0, v.area[2] = (float)source->display[2], v.area[3] = (float)source->display[3];
    v.rotation[0] = 1.0;
    v.translation[0] = tx, v.translation[1] = ty, v.translation[2] = tz;
    return e;
}

// Keyed vertices placed with the camera of view 0; keyless ones unplaced.
inline std::vector<FramegenPlacement> camera_placements(const FramegenJournal* source) {
    std::vector<FramegenPlacement> p(3 * (size_t)source->vertices.count);
    for (size_t i = 0; i < p.size(); ++i) {
        const bool keyed = source->vertices.records[i / 3].vertex_keys[i % 3] != 0;
        p[i] = FramegenPlacement{keyed ? FRAMEGEN_PLACE_CAMERA : FRAMEGEN_PLACE_UNCHANGED, (s8)(keyed ? 0 : -1), 0,
                                 {0, 0, 0}};
    }
    return p;
}

}  // namespace reproject_test
