// The executor: publishes the record's draw tags, calls the direct
// operation of the opcode with the payload's words, and applies the
// present skip rule: while the render thread is more than one frame
// behind, every other recorded present is dropped, never two in a row.
#include "render_gl/ring/gl_executor.h"

#include <cstring>

#include "gpu/renderer/renderer.h"
#include "render_gl/draw/gl_projected.h"
#include "render_gl/hd/gl_hd_mode.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/surfaces/gl_dynres.h"

namespace {
// The tags describe the record being executed, while the widescreen fields persist until the next
// widescreen record or setter call.
GlRenderThreadDrawState s_rt = {};
// Null until hooks are installed. Single hooks may be null too, so each use tests both the table
// and the member.
const GlRingPresentHooks* s_present = nullptr;
bool s_last_present_skipped = false;

// The payload's words, read in place (records are 16-byte aligned).
struct Words {
    const u32* w;
    i32 i(int k) const { return (i32)w[k]; }
    u32 u(int k) const { return w[k]; }
    u16 c(int k) const { return (u16)w[k]; }
    bool b(int k) const { return w[k] != 0; }
    // The word holds the float's bit pattern, not a number to convert: 0x3F800000 reads as 1.0.
    // Copying the bytes avoids an aliasing violation.
    f32 f(int k) const {
        f32 v;
        std::memcpy(&v, &w[k], 4);
        return v;
    }
};

// Decides whether a recorded present is shown. The planning hook is asked first and is told the
// skip verdict; when it answers non-zero it has taken the present over, and the replay hook is not
// called.
void present(s16 opcode, const u8* payload, u32 bytes) {
    // With three frames queued at each of three presents, and none taken over by the planning
    // hook, the first is dropped, the second replayed because the flag is set, and the third
    // dropped again.
    const bool skip = !s_last_present_skipped && gl_ring_frames_queued() > 1;
    if (s_present && s_present->plan_present && s_present->plan_present(opcode, payload, bytes, skip ? 1 : 0)) {
        // A present that was taken over counts as not skipped, so the next one may be dropped.
        s_last_present_skipped = false;
        return;
    }
    s_last_present_skipped = skip;
    if (!skip && s_present && s_present->replay) s_present->replay(opcode, payload, bytes);
}

// Entries tested for null are optional in a backend's table; the others are called directly, so
// the direct table must supply them. Answers are discarded, since the recording side has already
// moved on.
void dispatch_state(const RendererBackend* t, s16 op, Words a) {
    switch (op) {
    case GL_OP_SEMI_TRANSPARENCY: return t->set_semi_transparency(a.b(0), a.u(1));
    case GL_OP_MASK_BITS: return t->set_mask_bits(a.b(0), a.b(1));
    case GL_OP_TEXTURE_WINDOW: return t->set_texture_window(a.u(0));
    case GL_OP_TEXTURE_COLOR: return t->set_texture_color((u8)a.u(0), (u8)a.u(1), (u8)a.u(2), a.b(3));
    case GL_OP_PRECISE_VERTICES:
        if (t->set_precise_vertices) t->set_precise_vertices(a.b(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6));
        return;
    case GL_OP_PERSPECTIVE_W:
        if (t->set_perspective_w) (void)t->set_perspective_w(a.b(0), a.f(1), a.f(2), a.f(3));
        return;
    case GL_OP_DRAW_AREA: return t->set_draw_area(a.i(0), a.i(1), a.i(2), a.i(3));
    case GL_OP_CONFIGURE_WIDE_SURFACE:
        if (t->configure_wide_surface) t->configure_wide_surface(a.u(0), a.u(1));
        return;
    case GL_OP_WIDE_WINDOW:
        if (t->set_wide_window) t->set_wide_window(a.b(0), a.i(1), a.i(2), a.i(3));
        return;
    case GL_OP_BEGIN_WIDE_TARGET:
        if (t->begin_wide_target) (void)t->begin_wide_target(a.u(0));
        return;
    case GL_OP_END_WIDE_TARGET:
        if (t->end_wide_target) t->end_wide_target();
        return;
    case GL_OP_FILL_WIDE_ROWS:
        if (t->fill_wide_rows) t->fill_wide_rows(a.i(0), a.i(1), a.i(2), a.c(3));
        return;
    case GL_OP_FILL_WIDE_COLUMNS:
        if (t->fill_wide_columns) t->fill_wide_columns(a.i(0), a.i(1), a.i(2), a.c(3), a.u(4));
        return;
    case GL_OP_DRAW_OFFSET: return t->set_draw_offset(a.i(0), a.i(1));
    case GL_OP_VERTEX_DEPTHS:
        if (t->set_vertex_depths) t->set_vertex_depths(a.b(0), a.f(1), a.f(2), a.f(3));
        return;
    case GL_OP_DITHER:
        if (t->set_dither) t->set_dither(a.b(0));
        return;
    }
}

// No entry is tested here: the direct table must have every drawing operation. The word indices
// are the record's layout, so a change to a record's arguments has to be made on the recording
// side as well.
void dispatch_draw(const RendererBackend* t, s16 op, Words a, const u8* payload) {
    switch (op) {
    case GL_OP_FILL_RECT: return t->fill_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.c(4));
    case GL_OP_COPY_RECT: return t->copy_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5));
    case GL_OP_FLAT_TRIANGLE: return t->draw_flat_triangle(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.c(6));
    case GL_OP_SHADED_TRIANGLE:
        return t->draw_shaded_triangle(a.i(0), a.i(1), a.c(2), a.i(3), a.i(4), a.c(5), a.i(6), a.i(7), a.c(8));
    case GL_OP_TEXTURED_TRIANGLE:
        return t->draw_textured_triangle(a.i(0), a.i(1), a.u(2), a.u(3), a.i(4), a.i(5), a.u(6), a.u(7), a.i(8),
                                         a.i(9), a.u(10), a.u(11), a.u(12), a.u(13), a.u(14));
    case GL_OP_TEXTURED_SHADED_TRIANGLE:
        return t->draw_textured_shaded_triangle(a.i(0), a.i(1), a.u(2), a.u(3), a.u(4), a.i(5), a.i(6), a.u(7),
                                                a.u(8), a.u(9), a.i(10), a.i(11), a.u(12), a.u(13), a.u(14),
                                                a.u(15), a.u(16), a.u(17), a.b(18));
    case GL_OP_FLAT_RECT: return t->draw_flat_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.c(4));
    case GL_OP_TEXTURED_RECT:
        return t->draw_textured_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.u(4), a.u(5), a.u(6), a.u(7), a.u(8));
    case GL_OP_SCALED_TEXTURED_RECT:
        return t->draw_scaled_textured_rect(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7),
                                            a.u(8), a.u(9), a.u(10));
    case GL_OP_FLAT_LINE: return t->draw_flat_line(a.i(0), a.i(1), a.i(2), a.i(3), a.c(4));
    case GL_OP_SHADED_LINE: return t->draw_shaded_line(a.i(0), a.i(1), a.c(2), a.i(3), a.i(4), a.c(5));
    case GL_OP_POKE: return t->poke(a.i(0), a.i(1), a.c(2));
    // The pixels follow the four argument words, hence the offset of 16 bytes.
    case GL_OP_OVERSIZE_UPLOAD:
        return t->oversize_upload(a.i(0), a.i(1), a.i(2), a.i(3), reinterpret_cast<const u16*>(payload + 16));
    }
}

// Present-side records, and those that only feed the render thread's own state.
void dispatch_other(s16 op, Words a, const u8* payload, u32 bytes) {
    switch (op) {
    case GL_OP_PROJECTED_OVERSIZE: {
        // 24 doubles (192 bytes) and six words (24 bytes) make 216; a shorter record is ignored
        // rather than read past its end.
        if (bytes < 216) return;
        // The doubles are copied out: the payload is only 16-byte aligned
        // and the call may change nothing of the record.
        double block[24];
        std::memcpy(block, payload, sizeof block);
        // The words after the doubles start at index 192 / 4 = 48, so t.u(0) is payload word 48.
        const Words t = {a.w + sizeof block / 4};
        (void)projected_oversize(block, t.u(0), t.u(1), t.u(2), t.i(3), t.i(4), t.i(5));
        return;
    }
    case GL_OP_WIDE_TRIANGLE_NOTE: return gl_recording_count_wide_triangle(a.i(0));
    case GL_OP_BLEND_SUSPEND:
        if (s_present && s_present->set_blend_suspended) s_present->set_blend_suspended(a.i(0));
        return;
    case GL_OP_PRESENT_OVERSIZE:
    case GL_OP_PRESENT_OVERSIZE_WIDE: return present(op, payload, bytes);
    case GL_OP_END_FRAME:
        if (s_present && s_present->end_frame) s_present->end_frame();
        return;
    case GL_OP_VRAM_WRITE_NOTIFY: return gl_vram_write_notify(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6));
    case GL_OP_DYNRES_LEVEL: {
        // The switch carries the display as it was when the request was made.
        const GlDynresDisplay display = {a.i(1), a.i(2), a.i(3), a.i(4), a.i(5)};
        // The snapshot is set just for this switch; passing null afterwards keeps it from applying
        // to later ones.
        gl_dynres_set_display_snapshot(&display);
        dynres_switch_level(a.i(0));
        gl_dynres_set_display_snapshot(nullptr);
        return;
    }
    case GL_OP_WIDESCREEN_STATE:
        s_rt.flat_backdrop = a.i(0), s_rt.split_render_width = a.i(1), s_rt.world_tagging = a.i(2);
        return;
    }
}
}  // namespace

// Runs one record: tags first, then the hooks that watch it, then the operation, so that the hooks
// and the operation can both read the tags. Bit 0 of sub is the valid flag and bits 2 and 3 are
// the class: sub 13 (binary 1101) gives valid 1 and class 3.
void gl_execute_ring_record(u64 user, const RenderRingRecord* header, const u8* payload) {
    (void)user;
    s_rt.draw_tag_valid = header->sub & 1;
    s_rt.draw_tag_class = (header->sub >> 2) & 3;
    const Words a = {reinterpret_cast<const u32*>(payload)};
    const s16 op = header->opcode;
    // The end of a frame is not announced through begin_record, but observe still sees it.
    if (op != GL_OP_END_FRAME && s_present && s_present->begin_record) s_present->begin_record(op);
    if (s_present && s_present->observe) s_present->observe(header, payload);
    const RendererBackend* t = gl_ring_direct_table();
    // Routing relies on the numeric order of the opcodes: drawing is one contiguous range, and
    // what remains below GL_OP_PROJECTED_OVERSIZE is state, with two state opcodes named
    // separately. A new opcode must fall in the range of the function that handles it, because an
    // opcode its switch does not list is silently ignored.
    if (op >= GL_OP_FILL_RECT && op <= GL_OP_OVERSIZE_UPLOAD)
        dispatch_draw(t, op, a, payload);
    else if (op < GL_OP_PROJECTED_OVERSIZE || op == GL_OP_VERTEX_DEPTHS || op == GL_OP_DITHER)
        dispatch_state(t, op, a);
    else
        dispatch_other(op, a, payload, header->payload_bytes);
    // The tag ends with its record, so code that runs between records does not see a stale one;
    // the class keeps its value and means nothing while the valid flag is 0.
    s_rt.draw_tag_valid = 0;
}

const GlRenderThreadDrawState& gl_rt_draw_state() { return s_rt; }

// Decodes sub as record execution does, but nothing here clears the tag afterwards: it holds until
// the next call or the next executed record.
void gl_rt_set_draw_tags(s16 sub) {
    s_rt.draw_tag_valid = sub & 1;
    s_rt.draw_tag_class = (sub >> 2) & 3;
}

void gl_rt_set_widescreen_state(i32 flat_backdrop, i32 split_render_width, i32 world_tagging) {
    s_rt.flat_backdrop = flat_backdrop, s_rt.split_render_width = split_render_width;
    s_rt.world_tagging = world_tagging;
}

// Passes the ring's timer on to frame generation; 0 is the answer when no generate hook is
// installed.
u64 gl_ring_timer_step(u64 user, u64 now_ns) {
    (void)user;
    return s_present && s_present->generate ? s_present->generate(now_ns) : 0;
}

// The pointer itself is kept, so the table must outlive its use; null removes the hooks.
void gl_ring_install_present_hooks(const GlRingPresentHooks* hooks) { s_present = hooks; }

// Goes straight to the replay hook, past the planning hook and the skip rule, and leaves the skip
// flag as it was.
void gl_ring_replay_present(s16 opcode, const u8* payload, u32 payload_bytes) {
    if (s_present && s_present->replay) s_present->replay(opcode, payload, payload_bytes);
}

// Afterwards the next present may be dropped again if more than one frame is queued.
void gl_executor_reset_present_skip() { s_last_present_skipped = false; }
