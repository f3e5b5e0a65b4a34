/*
 * Forwards each request to a function pointer in one installed table. With an empty entry a yes/no
 * query answers false and an action does nothing. The hook context is the exception: save, restore
 * and the nesting query then share a local record.
 */
#include "core/dispatch/modrt_port.h"

#include <cstring>

u32 modrt_overlay_hooks_on = 0;

namespace {
ModRuntimePort s_port;
ModHookContext s_context;   // kept here while no mod runtime keeps it
}  // namespace

// Copies the table, so the caller's need not outlive the call. The locally kept context is not
// handed over to the new port.
void modrt_install_port(const ModRuntimePort* port) { s_port = port ? *port : ModRuntimePort{}; }

bool modrt_bios_hooks_active(void) { return s_port.bios_hooks_active && s_port.bios_hooks_active(); }
bool modrt_function_hooks_active(void) { return s_port.function_hooks_active && s_port.function_hooks_active(); }
bool modrt_dispatch_bios_hooks(CpuContext* ctx, u32 pc) {
    return s_port.dispatch_bios_hooks && s_port.dispatch_bios_hooks(ctx, pc);
}
bool modrt_dispatch_function_hooks(CpuContext* ctx, u32 pc) {
    return s_port.dispatch_function_hooks && s_port.dispatch_function_hooks(ctx, pc);
}
void modrt_dispatch_overlay_hooks(CpuContext* ctx, u32 pc, u32 insn) {
    if (s_port.dispatch_overlay_hooks) s_port.dispatch_overlay_hooks(ctx, pc, insn);
}
void modrt_save_hook_context(ModHookContext* out) {
    if (s_port.save_hook_context) s_port.save_hook_context(out);
    else if (out) *out = s_context;
}
// Without a port entry, null zeroes the record, so nesting is 0 and modrt_in_hook_callback answers
// false.
void modrt_restore_hook_context(const ModHookContext* in) {
    if (s_port.restore_hook_context) s_port.restore_hook_context(in);
    else if (in) s_context = *in;
    else std::memset(&s_context, 0, sizeof s_context);
}
bool modrt_in_hook_callback(void) {
    return s_port.in_hook_callback ? s_port.in_hook_callback() : s_context.nesting > 0;
}
void modrt_apply_ram_plan(u32 pc) {
    if (s_port.apply_ram_plan) s_port.apply_ram_plan(pc);
}
void xlate_on_function_entry(CpuContext* ctx, u32 pc) {
    if (s_port.on_function_entry) s_port.on_function_entry(ctx, pc);
}
bool modrt_services_refused(void) { return s_port.services_refused && s_port.services_refused(); }
