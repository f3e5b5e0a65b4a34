// Mod runtime services that the GPU calls.
#pragma once
#include "platform/types.h"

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
