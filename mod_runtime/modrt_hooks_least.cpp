// Least form until the mod runtime exists: no hooks are registered and no
// plug-in callback ever runs.
#include "mod_runtime/modrt_hooks.h"

#include <cstring>

namespace {
ModHookContext s_context;
}

bool modrt_bios_hooks_active(void) { return false; }
bool modrt_function_hooks_active(void) { return false; }
bool modrt_dispatch_bios_hooks(CpuContext*, u32) { return false; }
bool modrt_dispatch_function_hooks(CpuContext*, u32) { return false; }
u32 modrt_overlay_hooks_on = 0;
void modrt_dispatch_overlay_hooks(CpuContext*, u32, u32) {}
void modrt_save_hook_context(ModHookContext* out) {
    if (out) *out = s_context;
}
void modrt_restore_hook_context(const ModHookContext* in) {
    if (in) s_context = *in;
    else std::memset(&s_context, 0, sizeof s_context);
}
bool modrt_in_hook_callback(void) { return s_context.nesting > 0; }
