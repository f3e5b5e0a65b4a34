// The render thread's executor: each ring record becomes the call of the
// direct operation it stands for, with the payload's fields as arguments.
// Render thread only; it is the `execute` callback of the ring.
#pragma once
#include "platform/types.h"

struct RenderRingRecord;

void gl_execute_ring_record(u64 user, const RenderRingRecord* header, const u8* payload);

// What the draw path reads on the render thread instead of the GPU
// emulation's live state: the current record's draw tags (valid only while
// it runs) and the last widescreen state recorded.
struct GlRenderThreadDrawState {
    i32 draw_tag_valid, draw_tag_class;
    i32 flat_backdrop, split_render_width, world_tagging;
};
const GlRenderThreadDrawState& gl_rt_draw_state();
// Frame generation replays journalled records through the direct table:
// the draw tags of the record being replayed (its header's `sub`), and the
// widescreen state its draw-state snapshot holds.
void gl_rt_set_draw_tags(s16 sub);
void gl_rt_set_widescreen_state(i32 flat_backdrop, i32 split_render_width, i32 world_tagging);

// Presentation sits above the renderer: its replays of recorded presents
// come through hooks it installs (null entries: nothing happens).
struct GlRingPresentHooks {
    void (*set_blend_suspended)(i32 suspended);
    // Replays a present record (ops 31 and 32) with its payload.
    void (*replay)(s16 opcode, const u8* payload, u32 payload_bytes);
    // Render-cost timing: every record but the end of a frame (which may
    // begin the frame's timing), and the end-of-frame record.
    void (*begin_record)(s16 opcode);
    void (*end_frame)();
    // Frame generation: every record before it runs (the frame journal),
    // and the planning branch of a present record, which answers 1 when
    // it handled the present itself (`stale`: the skip rule would drop it).
    void (*observe)(const RenderRingRecord* header, const u8* payload);
    i32 (*plan_present)(s16 opcode, const u8* payload, u32 payload_bytes, i32 stale);
    // Frame generation's step at its deadline: the next deadline, 0 none.
    u64 (*generate)(u64 now_ns);
};
void gl_ring_install_present_hooks(const GlRingPresentHooks* hooks);   // null: none
// Replays a present record through the hooks (render thread): frame
// generation's planner presents the real frame it holds this way.
void gl_ring_replay_present(s16 opcode, const u8* payload, u32 payload_bytes);
// The ring's timer callback: frame generation's step through the hooks.
u64 gl_ring_timer_step(u64 user, u64 now_ns);
// The skip memory of recorded presents starts again as "not skipped".
void gl_executor_reset_present_skip();
