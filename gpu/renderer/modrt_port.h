// Mod runtime services that the GPU calls. The mod runtime sits above the
// machine: it installs its port at start-up. Until it does (or for entries
// it leaves null): no plug-ins, no translation patches, no registered
// packet blocks.
#pragma once
#include "platform/types.h"

struct ModRuntimeGpuPort {
    void (*run_frame_callbacks)();
    void (*on_vram_upload)(i32 x, i32 y, i32 w, i32 h);
    u32 (*packet_texture_bank_id)(u32 packet_addr, const u32* words, u32 count);
    bool (*read_htp1_block)(u32 packet_addr, float weights[3], float positions[6]);
    const u16* (*select_texture_bank)(u32 id, i32* width, i32* height);
    bool (*texture_bank_applies)(bool bank_active, bool check_mask, i32 semi_mode);
};
void modrt_install_gpu_port(const ModRuntimeGpuPort* port);   // null: none

// Counts the frame and runs every active plug-in's per-frame callback.
void modrt_run_frame_callbacks();
// After every completed CPU-to-VRAM transfer: applies matching translation
// VRAM patches.
void xlate_on_vram_upload(i32 x, i32 y, i32 w, i32 h);
// Texture bank of a 9-word command 0x34-0x37 inside a registered packet
// block, else 0.
u32 modrt_packet_texture_bank_id(u32 packet_addr, const u32* words, u32 count);
// Replacement-vertex block after such a command: three weights and six
// coordinates; false when absent or out of range.
bool modrt_read_htp1_block(u32 packet_addr, float weights[3], float positions[6]);
// The texels of texture bank `id` (console 16-bit words, rows of `width`)
// with its size; null when the low 16 bits are 0, an output is null or the
// mod runtime has no such bank.
const u16* modrt_select_texture_bank(u32 id, i32* width, i32* height);
// Whether a textured primitive of semi-transparency mode `semi_mode` drawn
// from an active bank may share its batch with others (the bank's own
// blending rule applies); false without the mod runtime.
bool modrt_texture_bank_applies(bool bank_active, bool check_mask, i32 semi_mode);
