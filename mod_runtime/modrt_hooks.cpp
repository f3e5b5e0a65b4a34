/*
 * Connects the mod runtime to the layers below by filling one table for dispatch and one for the
 * GPU, then handing each to its installer. The translation code gets its function-entry and
 * VRAM-upload calls through these same tables.
 */
#include "mod_runtime/modrt_hooks.h"

#include "core/dispatch/modrt_port.h"
#include "gpu/renderer/modrt_port.h"
#include "mod_runtime/apply/hook_entries.h"
#include "mod_runtime/apply/ram_plan.h"
#include "mod_runtime/translations/xlate.h"

// Entries left null keep the ports' own answers.
void modrt_install_hooks() {
    // The empty braces zero the members, so an entry not assigned below is null instead of
    // garbage.
    ModRuntimePort port{};
    port.bios_hooks_active = modrt_hooks_bios_active;
    port.function_hooks_active = modrt_hooks_function_active;
    port.dispatch_bios_hooks = modrt_hooks_dispatch_bios;
    port.dispatch_function_hooks = modrt_hooks_dispatch_function;
    port.dispatch_overlay_hooks = modrt_hooks_dispatch_overlay;
    port.save_hook_context = modrt_hooks_save_context;
    port.restore_hook_context = modrt_hooks_restore_context;
    port.in_hook_callback = modrt_hooks_in_callback;
    port.apply_ram_plan = modrt_ram_plan_on_entry;
    port.on_function_entry = xlate_hook_function_entry;
    port.services_refused = modrt_hooks_services_refused;
    modrt_install_port(&port);

    ModRuntimeGpuPort gpu{};
    gpu.run_frame_callbacks = modrt_hooks_run_frame_callbacks;
    gpu.on_vram_upload = xlate_hook_vram_upload;
    gpu.select_texture_bank = [](u32 id, i32* width, i32* height) {
        return modrt_hooks_select_texture_bank(id, width, height);
    };
    // The port passes a signed mode and the hook takes it unsigned, so -1 would arrive as
    // 0xFFFFFFFF.
    gpu.texture_bank_applies = [](bool bank_active, bool check_mask, i32 semi_mode) {
        return modrt_hooks_texture_bank_applies(bank_active, check_mask, static_cast<u32>(semi_mode));
    };
    modrt_install_gpu_port(&gpu);
}
