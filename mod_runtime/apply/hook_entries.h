// The exec-hook, frame and texture-bank entries other layers consult, and
// the plug-in context that exception delivery and the scheduler save and
// restore. No plug-in of this program registers exec hooks, frame work or
// texture banks, so the tables stay empty and the answers are fixed: no
// hook handled the call, no callback is running, no bank applies.
#pragma once
#include "platform/types.h"

struct CpuContext;
struct ModHookContext;

// Hook counts: function (with the game-filter table), BIOS and overlay.
// BIOS modules may skip the BIOS dispatch while the BIOS count reads 0.
extern u32 modrt_function_hook_count;
extern u32 modrt_bios_hook_count;
extern u32 modrt_overlay_hook_count;

bool modrt_hooks_bios_active();      // a BIOS hook is registered
bool modrt_hooks_function_active();  // a function hook is registered
// 0: no hook handled the call (also for a null context or any PC).
bool modrt_hooks_dispatch_bios(CpuContext* ctx, u32 pc);
bool modrt_hooks_dispatch_function(CpuContext* ctx, u32 pc);
void modrt_hooks_dispatch_overlay(CpuContext* ctx, u32 pc, u32 insn);
bool modrt_hooks_in_callback();
bool modrt_hooks_services_refused();
void modrt_hooks_save_context(ModHookContext* out);
void modrt_hooks_restore_context(const ModHookContext* in);
void modrt_hooks_run_frame_callbacks();

// Texture banks: main switches them off and registers no provider.
using ModTextureBankProvider = void (*)(u64 bank_id);
void modrt_set_texture_banks_enabled(int on);
void modrt_set_texture_bank_provider(ModTextureBankProvider provider);
// The renderer's questions: banks never apply; no bank has texels. With
// both out pointers and a nonzero low half of the id the size reads 0 x 0.
bool modrt_hooks_texture_bank_applies(int bank_active, int check_mask, u32 semi_mode);
const u16* modrt_hooks_select_texture_bank(u64 bank_id, i32* width, i32* height);
