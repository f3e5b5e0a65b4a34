// Capture rules of the frame journal. Which records belong to a frame: the
// drawing and draw-state records, never VRAM transfers or presents. Which
// journal: the display buffer a drawing record falls into; the first drawing
// into another known buffer closes the journal. Triangles also get a
// per-primitive record that takes the GTE geometry submitted just before
// them when its screen positions match.
#include "present/framegen/framegen_journal.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_plan.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
constexpr u64 k_commands_start = 1u << 20;
constexpr u32 k_offsets_start = 8192;
constexpr u32 k_prims_start = 1024;   // the vertex list's own first capacity
constexpr float k_geometry_match = 1.5f;


FramegenJournal s_journals[FRAMEGEN_JOURNALS] = {};
FramegenJournalState s_state = {2, 1, 0, -1, 0};
FramegenDisplayTable s_table = {};
std::atomic<i32> s_reset_request{0};
i32 s_draw[FRAMEGEN_SNAPSHOT_WORDS] = {};

// Captured triangles live in the capture journal's vertex storage, past its
// count (0 until the journal closes): one record each, in the vertex
// record's layout with the screen positions as recorded, the identity hash
// in `prim_hash` and the draw area's i32 words in `area`. Closing turns them
// into the vertex list in place.
u32 s_prim_count = 0;
bool s_precise_pending = false;
i32 s_precise[6] = {};
bool s_geometry_pending = false;
FramegenGeometry s_geometry = {};

bool captured_op(s16 op) {
    switch (op) {
    case 8: case 18: case 19: case 22: return false;
    default: return (op >= 1 && op <= 28 && !(op >= 29 && op <= 32)) || op == 33 || op == 39 || op == 41;
    }
}

template <class T>
bool grow(T** data, u64 want, u64* capacity, u64 start) {
    if (want <= *capacity) return true;
    u64 c = *capacity ? *capacity : start;
    while (c < want) c *= 2;
    void* p = std::realloc(*data, c * sizeof(T));
    if (!p) return false;
    *data = static_cast<T*>(p);
    *capacity = c;
    return true;
}

template <class T>
bool grow32(T** data, u32 want, u32* capacity, u32 start) {
    u64 c = *capacity;
    if (!grow(data, want, &c, start)) return false;
    *capacity = (u32)c;
    return true;
}

void start_capture(i32 index) {
    FramegenJournal& j = s_journals[index];
    j.used = 0;
    j.command_count = 0;
    j.valid = 0;
    framegen_draw_list_clear(&j.vertices);
    std::memcpy(j.snapshot, s_draw, sizeof s_draw);
    s_prim_count = 0;
    s_precise_pending = false;
    s_geometry_pending = false;
}

// Keeps the draw state the snapshot copies, from the records that set it.
void keep_state(s16 op, const i32* w, u32 bytes) {
    auto set = [&](i32 at, u32 words) {
        if (bytes >= 4 * words) std::memcpy(&s_draw[at], w, 4 * words);
    };
    switch (op) {
    case GL_OP_SEMI_TRANSPARENCY: return set(FG_SNAP_SEMI_ENABLED, 2);
    case GL_OP_MASK_BITS: return set(FG_SNAP_SET_MASK, 2);
    case GL_OP_TEXTURE_WINDOW:
        if (bytes < 4) return;
        for (i32 i = 0; i < 4; ++i) s_draw[FG_SNAP_TW_MASK_X + i] = (w[0] >> (5 * i)) & 0x1F;
        return;
    case GL_OP_TEXTURE_COLOR: return set(FG_SNAP_TEX_R, 4);
    case GL_OP_DRAW_AREA: return set(FG_SNAP_AREA_LEFT, 4);
    case GL_OP_DRAW_OFFSET: return set(FG_SNAP_OFFSET_X, 2);
    case GL_OP_WIDE_WINDOW: return set(FG_SNAP_WINDOW_ANCHOR, 4);
    case GL_OP_BEGIN_WIDE_TARGET:
        s_draw[FG_SNAP_WIDE_ACTIVE] = 1;
        return set(FG_SNAP_WIDE_KEY, 1);
    case GL_OP_END_WIDE_TARGET: s_draw[FG_SNAP_WIDE_ACTIVE] = 0; return;
    case GL_OP_WIDESCREEN_STATE: return set(FG_SNAP_FLAT_BACKDROP, 3);
    }
}

// Step 2: a drawing record that falls into another known display buffer
// starts the capture (none pending yet) or closes the journal.
void choose_journal(s16 op, const i32* w, u32 bytes) {
    i32 px, py;
    if (op == GL_OP_FILL_RECT) {
        if (bytes < 8) return;
        px = w[0], py = w[1];
    } else if ((op >= GL_OP_FLAT_TRIANGLE && op <= GL_OP_SHADED_LINE) || op == 28) {
        px = s_draw[FG_SNAP_AREA_LEFT], py = s_draw[FG_SNAP_AREA_TOP];
    } else {
        return;
    }
    for (i32 i = 0; i < s_table.count; ++i) {
        const FramegenDisplayBuffer& e = s_table.entries[i];
        if (px < e.x || px >= e.x + e.width || py < e.y || py >= e.y + e.height) continue;
        if (i == s_state.pending) return;
        if (s_state.pending < 0) start_capture(s_state.capture);
        else framegen_close_journal();
        s_state.pending = i;
        return;
    }
}

bool append_command(FramegenJournal& j, const RenderRingRecord* h, const u8* payload) {
    const u32 n = h->payload_bytes;
    const u64 bytes = 8 + ((n + 3) & ~3u);
    if (!grow(&j.commands, j.used + bytes, &j.capacity, k_commands_start)) return false;
    if (!grow32(&j.command_offsets, j.command_count + 1, &j.offsets_capacity, k_offsets_start)) return false;
    u8* at = j.commands + j.used;
    const s16 head[2] = {h->opcode, h->sub};
    std::memcpy(at, head, 4);
    std::memcpy(at + 4, &n, 4);
    // The padding is zero: the last word is cleared before the payload
    // overwrites all of it but the padding.
    if (bytes > 8 + n) std::memset(at + bytes - 4, 0, 4);
    if (n) std::memcpy(at + 8, payload, n);
    j.command_offsets[j.command_count++] = (u32)j.used;
    j.used += bytes;
    return true;
}

// The identity words of a triangle (never its position) and its six screen
// coordinates, as the record has them.
u32 identity_and_screen(s16 op, const i32* w, float* sx, float* sy) {
    u32 words[8];
    i32 count = 0, pos[3];
    switch (op) {
    case GL_OP_FLAT_TRIANGLE:
        words[0] = 9, words[1] = (u32)w[6], count = 2;
        pos[0] = 0, pos[1] = 2, pos[2] = 4;
        break;
    case GL_OP_SHADED_TRIANGLE:
        words[0] = 10, count = 1;
        pos[0] = 0, pos[1] = 3, pos[2] = 6;
        break;
    default: {   // textured: (x, y, u, v[, rgb]) x 3, clut x, clut y, page[, raw]
        const i32 stride = op == GL_OP_TEXTURED_TRIANGLE ? 4 : 5;
        for (i32 i = 0; i < 3; ++i) {
            pos[i] = stride * i;
            words[i] = (u32)w[pos[i] + 2] | (u32)w[pos[i] + 3] << 16;
        }
        words[3] = (u32)op;
        for (i32 i = 0; i < 3; ++i) words[4 + i] = (u32)w[3 * stride + i];
        count = 7;
        if (op == GL_OP_TEXTURED_SHADED_TRIANGLE) words[count++] = (u32)w[3 * stride + 3];
    }
    }
    for (i32 i = 0; i < 3; ++i) {
        sx[i] = s_precise_pending ? (float)s_precise[2 * i] / 65536.0f : (float)w[pos[i]];
        sy[i] = s_precise_pending ? (float)s_precise[2 * i + 1] / 65536.0f : (float)w[pos[i] + 1];
    }
    return framegen_fnv1a_words(FRAMEGEN_FNV_BASIS, words, count);
}

u32 payload_words(s16 op) {
    switch (op) {
    case GL_OP_FLAT_TRIANGLE: return 7;
    case GL_OP_SHADED_TRIANGLE: return 9;
    case GL_OP_TEXTURED_TRIANGLE: return 15;
    default: return 19;
    }
}

void capture_triangle(FramegenJournal& j, s16 op, const i32* w, u32 bytes, u32 command) {
    if (bytes < 4 * payload_words(op)) return;
    FramegenVertexList& list = j.vertices;
    if (!grow32(&list.records, s_prim_count + 1, &list.capacity, k_prims_start)) return;
    // Every field is written below, so the record is never cleared first.
    FramegenVertexRecord& p = list.records[s_prim_count];
    p.command = command;
    p.prim_hash = identity_and_screen(op, w, p.screen_x, p.screen_y);
    p.view_key = 0;
    bool match = s_geometry_pending;
    for (i32 i = 0; i < 3 && match; ++i)
        match = std::fabs(p.screen_x[i] - (float)s_geometry.screen[2 * i]) <= k_geometry_match &&
                std::fabs(p.screen_y[i] - (float)s_geometry.screen[2 * i + 1]) <= k_geometry_match;
    if (match) {
        for (i32 i = 0; i < 3; ++i) {
            p.vertex_keys[i] = s_geometry.keys[i];
            p.proj_distance[i] = (float)s_geometry.proj[i];
        }
        for (i32 i = 0; i < 9; ++i) p.view_pos[i] = (float)s_geometry.view[i];
    } else {
        std::memset(p.vertex_keys, 0, sizeof p.vertex_keys);
        std::memset(p.view_pos, 0, sizeof p.view_pos);
        std::memset(p.proj_distance, 0, sizeof p.proj_distance);
    }
    std::memcpy(p.area, &s_draw[FG_SNAP_AREA_LEFT], sizeof p.area);
    ++s_prim_count;
}

void capture(const RenderRingRecord* h, const u8* payload) {
    const s16 op = h->opcode;
    const i32* w = reinterpret_cast<const i32*>(payload);
    const u32 bytes = h->payload_bytes;
    if (op == GL_OP_FRAMEGEN_GEOMETRY) {
        if (bytes >= sizeof s_geometry) {
            std::memcpy(&s_geometry, payload, sizeof s_geometry);
            s_geometry_pending = true;
        }
        return;
    }
    if (!captured_op(op)) return;
    choose_journal(op, w, bytes);
    FramegenJournal& j = s_journals[s_state.capture];
    if (!append_command(j, h, payload)) return;
    const u32 command = j.command_count - 1;
    if (op == GL_OP_PRECISE_VERTICES && bytes >= 28) {
        s_precise_pending = w[0] != 0;
        if (s_precise_pending) std::memcpy(s_precise, w + 1, sizeof s_precise);
    } else if ((op >= GL_OP_FLAT_TRIANGLE && op <= GL_OP_TEXTURED_SHADED_TRIANGLE) || op == 28) {
        if (op != 28) capture_triangle(j, op, w, bytes, command);
        s_precise_pending = false;
        s_geometry_pending = false;
    }
}

bool intersects(const i32* a, const FramegenDisplayBuffer& d) {
    return a[2] >= d.x && a[0] < d.x + d.width && a[3] >= d.y && a[1] < d.y + d.height;
}

// FNV-1a over four fixed words, as steps for any starting hash: a zero
// byte only multiplies by the prime, so each nonzero byte is one XOR and
// one multiplication by the prime's power that covers it and the zero
// bytes after it (a draw area's words are mostly zero bytes).
struct HashTail {
    u32 x[16], m[16];
    i32 steps;
};

HashTail hash_tail(const u32 words[4]) {
    constexpr u32 prime = 16777619u;
    HashTail t{};
    u32 x = 0, m = 1;
    for (i32 i = 0; i < 16; ++i) {
        const u32 b = (words[i / 4] >> (8 * (i % 4))) & 0xFFu;
        if (b == 0) {
            m *= prime;
            continue;
        }
        if (m != 1) t.x[t.steps] = x, t.m[t.steps++] = m;
        x = b, m = prime;
    }
    if (m != 1) t.x[t.steps] = x, t.m[t.steps++] = m;
    return t;
}

// The vertex list of a closing journal, made in place from its captured
// triangles: each record is finished where it lies, and a kept one moves
// to the list's end, never past itself. Runs of primitives share their
// draw area, so what the area decides is worked out once a run.
void build_vertices(FramegenJournal& j, const FramegenDisplayBuffer& d) {
    FramegenVertexList& list = j.vertices;
    framegen_draw_list_clear(&list);
    i32 run_area[4] = {};
    bool have_run = false, keep = false;
    float area[4] = {};
    u32 view_key = 0;
    HashTail tail{};
    const float dx = (float)d.x, dy = (float)d.y;
    for (u32 k = 0; k < s_prim_count; ++k) {
        FramegenVertexRecord& p = list.records[k];
        i32 captured_area[4];
        std::memcpy(captured_area, p.area, sizeof captured_area);
        if (!have_run || std::memcmp(run_area, captured_area, sizeof run_area) != 0) {
            std::memcpy(run_area, captured_area, sizeof run_area);
            have_run = true;
            keep = intersects(captured_area, d);
            const i32 rel[4] = {captured_area[0] - d.x, captured_area[1] - d.y, captured_area[2] - d.x,
                                captured_area[3] - d.y};
            u32 words[4];
            std::memcpy(words, rel, sizeof words);
            view_key = framegen_fnv1a_words(FRAMEGEN_FNV_BASIS, words, 4);
            tail = hash_tail(words);
            for (i32 i = 0; i < 4; ++i) area[i] = (float)rel[i];
        }
        if (!keep || p.command >= j.command_count) continue;
        u32 h = p.prim_hash;
        for (i32 s = 0; s < tail.steps; ++s) h = (h ^ tail.x[s]) * tail.m[s];
        p.prim_hash = h;
        p.view_key = view_key;
        std::memcpy(p.area, area, sizeof area);
        for (i32 i = 0; i < 3; ++i) p.screen_x[i] -= dx, p.screen_y[i] -= dy;
        if (list.count != k) list.records[list.count] = p;
        j.command_vertex[p.command] = (i32)list.count++;
    }
}

// The next capture slot: not one of the two closed journals, nor one a
// running plan generates between (when all four are taken the plan ends).
i32 next_capture_slot() {
    i32 a = -1, b = -1;
    const bool plan = framegen_plan_journals(&a, &b);
    for (i32 pass = 0; pass < 2; ++pass) {
        for (i32 i = 0; i < FRAMEGEN_JOURNALS; ++i) {
            if (i == s_state.newest || i == s_state.older) continue;
            if (pass == 0 && plan && (i == a || i == b)) continue;
            if (pass == 1) gl_present_deferred_frame();
            return i;
        }
    }
    return 0;
}
}  // namespace

FramegenJournal* framegen_journal(i32 index) {
    return index >= 0 && index < FRAMEGEN_JOURNALS ? &s_journals[index] : nullptr;
}
FramegenJournalState& framegen_journal_state() { return s_state; }
FramegenDisplayTable& framegen_display_table() { return s_table; }

void framegen_journal_observe(const RenderRingRecord* header, const u8* payload) {
    if (framegen_enabled()) capture(header, payload);
    keep_state(header->opcode, reinterpret_cast<const i32*>(payload), header->payload_bytes);
}

void framegen_journal_draw_state(i32 out[FRAMEGEN_SNAPSHOT_WORDS]) { std::memcpy(out, s_draw, sizeof s_draw); }

void framegen_close_journal() {
    const i32 c = s_state.capture;
    FramegenJournal& j = s_journals[c];
    const i32 d = s_state.pending;
    const FramegenDisplayBuffer rect = d >= 0 && d < s_table.count ? s_table.entries[d] : FramegenDisplayBuffer{};
    j.valid = 1;
    std::memcpy(j.display, &rect, sizeof j.display);
    // The native-wide geometry the frame was drawn with: a wide frame is
    // generated only while its surface still has this width.
    j.wide_width = gl_wide.width > 0 ? gl_wide.width : 0;
    j.extra_columns = j.wide_width > 0 ? gl_wide.extra : 0;
    j.scale = gl_scale.allocated_scale > 0 ? gl_scale.effective_scale : 0;
    if (!grow32(&j.command_vertex, j.command_count, &j.command_vertex_capacity, 1)) {
        j.valid = 0;
        framegen_draw_list_clear(&j.vertices);
    } else {
        for (u32 i = 0; i < j.command_count; ++i) j.command_vertex[i] = -1;
        build_vertices(j, rect);
    }
    if (s_state.capture_interrupted) {
        j.valid = 0;
        s_state.capture_interrupted = 0;
    }
    s_state.older = s_state.newest;
    s_state.newest = c;
    s_state.capture = next_capture_slot();
    start_capture(s_state.capture);
}

void framegen_journal_reset() {
    for (FramegenJournal& j : s_journals) j.valid = 0;
    s_state.pending = -1;
    s_state.capture_interrupted = 0;
    s_reset_request.store(0);
    framegen_plan_forget_flips();
    start_capture(s_state.capture);
}

void framegen_journal_request_reset() { s_reset_request.store(1); }
bool framegen_journal_take_reset_request() { return s_reset_request.exchange(0) != 0; }

void framegen_journal_reset_for_test() {
    for (FramegenJournal& j : s_journals) {
        std::free(j.commands);
        std::free(j.command_offsets);
        std::free(j.command_vertex);
        framegen_draw_list_release(&j.vertices);
        j = FramegenJournal{};
    }
    s_prim_count = 0;
    s_state = FramegenJournalState{2, 1, 0, -1, 0};
    s_table = FramegenDisplayTable{};
    s_reset_request.store(0);
    std::memset(s_draw, 0, sizeof s_draw);
    s_precise_pending = s_geometry_pending = false;
}
