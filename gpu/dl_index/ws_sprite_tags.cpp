// Primitive tags: the sprite-tag service that native modules call from the
// game's sprite functions, the tagged-command test over the sprite-anchor
// table it fills, and the classification of the current primitive that the
// renderers and primitive set-up use.
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"

constexpr u32 SLOT_MASK = WS_SPRITE_ANCHOR_SLOTS - 1;
constexpr u32 REUSE_AGE = 3;   // a slot this many frames old may be taken by another key

namespace {

struct WsSpriteAnchor {
    u32 key;      // physical word offset of the packet header; 0 = empty
    u32 frame;    // frame the tag was set in
    i32 anchor;   // anchor x
};
// Never cleared: entries age out, every reader wants them at most 2 frames old.
WsSpriteAnchor s_anchors[WS_SPRITE_ANCHOR_SLOTS];

u32 probe_slot(u32 key, u32 i) { return ((key >> 2) + i) & SLOT_MASK; }

// The slot a tag for `key` goes to: its own or an empty one, else the
// highest-numbered old enough probe after the first, else the first.
u32 choose_slot(u32 key, u32 now) {
    for (u32 i = 0; i < WS_SPRITE_ANCHOR_PROBES; ++i) {
        const u32 s = probe_slot(key, i);
        if (s_anchors[s].key == key || s_anchors[s].key == 0) return s;
    }
    for (u32 i = WS_SPRITE_ANCHOR_PROBES - 1; i >= 1; --i) {
        const u32 s = probe_slot(key, i);
        if (now - s_anchors[s].frame >= REUSE_AGE) return s;
    }
    return probe_slot(key, 0);
}

}  // namespace

bool ws_sprite_anchor_find(u32 key, u32 now, i32* anchor_x) {
    if (key == 0) return false;
    for (u32 i = 0; i < WS_SPRITE_ANCHOR_PROBES; ++i) {
        const WsSpriteAnchor& e = s_anchors[probe_slot(key, i)];
        if (e.key == key && now - e.frame <= WS_SPRITE_TAG_FRAMES) {
            if (anchor_x) *anchor_x = e.anchor;
            return true;
        }
    }
    return false;
}

extern "C" void ws_sprite_tag_service(CpuContext* ctx) {
    const WsSettings& s = g_ws.s;
    if (!ctx || s.mode == 0 || s.sprite_anchor_addr == 0) return;
    const u32 key = mem_phys_word_offset(ctx->gpr[GPR_A0]);
    if (key == 0) return;
    const u32 word = ctx->read32 ? ctx->read32(s.sprite_anchor_addr) : mem_read32(s.sprite_anchor_addr);
    const u32 now = ws_now();
    s_anchors[choose_slot(key, now)] = {key, now, (i32)(s16)(word & 0xFFFF)};
    ws_note_sprite_tag();
}

bool ws_is_tagged_command() {
    const u32 src = g_gpu.gp0_cmd_source_addr;
    if (g_ws.s.mode == 0 || src == GP0_SOURCE_UNKNOWN) return false;
    const u32 now = ws_now();
    return ws_sprite_anchor_find(mem_phys_word_offset(src - 4), now, nullptr) ||
           ws_sprite_anchor_find(mem_phys_word_offset(src), now, nullptr);
}

i32 ws_classify_primitive() {
    const WsSettings& s = g_ws.s;
    if (s.nw_textured_edges && (g_gpu.gp0_cmd_buf[0] & 0xE4000000u) == 0x24000000u) return 2;
    GpuFrameEvidence ev;
    ws_frame_evidence(&ev);   // its shaded flag is this frame's only
    if (!ev.shaded_this_frame) return s.nw_phase_backdrop || ws_is_tagged_command() ? 1 : 0;
    return 0;
}

i32 ws_take_hud_counts() { return 0; }
bool ws_is_world_tagging_active() { return false; }
