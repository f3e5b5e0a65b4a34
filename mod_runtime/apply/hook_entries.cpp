/*
 * Answers the dispatch and texture-bank queries with fixed refusals and carries the plug-in
 * context through save and restore. The nesting depth is kept here, while the current plug-in, its
 * CPU context and the handled flag live in the shared runtime state, so a save gathers both and a
 * restore puts both back.
 */
#include "mod_runtime/apply/hook_entries.h"

#include "core/dispatch/modrt_port.h"
#include "mod_runtime/launch/modrt_state.h"

u32 modrt_function_hook_count = 0;
u32 modrt_bios_hook_count = 0;
u32 modrt_overlay_hook_count = 0;

namespace {
// Only modrt_hooks_restore_context changes this, so modrt_hooks_in_callback is true only after a
// nesting above 0 was restored.
i32 s_depth = 0;  // exec-hook callbacks in progress
bool s_banks_enabled = false;
ModTextureBankProvider s_bank_provider = nullptr;
}  // namespace

void modrt_clear_hook_tables() {
    modrt_function_hook_count = 0;
    modrt_bios_hook_count = 0;
    modrt_overlay_hook_count = 0;
    modrt_overlay_hooks_on = 0;
}

bool modrt_hooks_bios_active() { return modrt_bios_hook_count != 0; }
bool modrt_hooks_function_active() { return modrt_function_hook_count != 0; }

// The tables are always empty: nothing can handle a call.
bool modrt_hooks_dispatch_bios(CpuContext*, u32) { return false; }
bool modrt_hooks_dispatch_function(CpuContext*, u32) { return false; }
void modrt_hooks_dispatch_overlay(CpuContext*, u32, u32) {}
bool modrt_hooks_in_callback() { return s_depth > 0; }
bool modrt_hooks_services_refused() { return false; }
void modrt_hooks_run_frame_callbacks() {}

void modrt_hooks_save_context(ModHookContext* out) {
    const ModRuntimeState& s = modrt_state();
    if (!out) return;
    *out = ModHookContext{};
    out->nesting = s_depth;
    out->plugin = s.current_plugin;
    out->ctx = s.current_context;
    out->handled = s.handled ? 1 : 0;
}

void modrt_hooks_restore_context(const ModHookContext* in) {
    ModRuntimeState& s = modrt_state();
    const ModHookContext none{};
    // Null restores a value-initialised context rather than leaving the present one in place.
    if (!in) in = &none;
    s_depth = in->nesting;
    s.current_plugin = static_cast<const CorvaneV4::ActivePlugin*>(in->plugin);
    s.current_context = in->ctx;
    s.handled = in->handled != 0;
}

void modrt_set_texture_banks_enabled(int on) { s_banks_enabled = on != 0; }
void modrt_set_texture_bank_provider(ModTextureBankProvider provider) { s_bank_provider = provider; }

bool modrt_hooks_texture_bank_applies(int, int, u32) { return false; }

// An id of 0x10000 has a low half of 0, so the caller's width and height keep their old values;
// 0x10001 sets both to 0.
const u16* modrt_hooks_select_texture_bank(u64 bank_id, i32* width, i32* height) {
    if (width && height && (bank_id & 0xFFFF) != 0) {
        *width = 0;
        *height = 0;
    }
    return nullptr;
}
