// What the guest machine core asks of the mod runtime: exec hooks at BIOS
// and game function entries, and the plug-in callback context that nested
// interrupt handlers save and restore. The mod runtime sits above the
// machine: it installs its port at start-up. Until it does (or for entries
// it leaves null) no hook is registered and no plug-in callback runs; the
// callback context is then kept here.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The plug-in callback context (32 bytes); a zeroed record means "none".
struct ModHookContext {
    i32 nesting;
    i32 handled;
    const void* plugin;
    CpuContext* ctx;
    u64 reserved;
};
static_assert(sizeof(ModHookContext) == 32);

struct ModRuntimePort {
    bool (*bios_hooks_active)(void);
    bool (*function_hooks_active)(void);
    bool (*dispatch_bios_hooks)(CpuContext* ctx, u32 pc);
    bool (*dispatch_function_hooks)(CpuContext* ctx, u32 pc);
    void (*dispatch_overlay_hooks)(CpuContext* ctx, u32 pc, u32 insn);
    void (*save_hook_context)(ModHookContext* out);
    void (*restore_hook_context)(const ModHookContext* in);
    bool (*in_hook_callback)(void);
    // The function-entry hook's first two steps: the plan's guarded RAM
    // writes once the executable is in RAM, and the translation patches.
    void (*apply_ram_plan)(u32 pc);
    void (*on_function_entry)(CpuContext* ctx, u32 pc);
    bool (*services_refused)(void);
};
void modrt_install_port(const ModRuntimePort* port);   // null: none

bool modrt_bios_hooks_active(void);       // BIOS exec hooks registered
bool modrt_function_hooks_active(void);   // function exec hooks registered
// True when a hook handled the call.
bool modrt_dispatch_bios_hooks(CpuContext* ctx, u32 pc);
bool modrt_dispatch_function_hooks(CpuContext* ctx, u32 pc);
// Overlay exec hooks, run by the interpreter before each instruction while
// the switch is nonzero (the mod runtime sets it when plug-in activation
// built some).
extern u32 modrt_overlay_hooks_on;
void modrt_dispatch_overlay_hooks(CpuContext* ctx, u32 pc, u32 insn);
void modrt_save_hook_context(ModHookContext* out);
void modrt_restore_hook_context(const ModHookContext* in);
bool modrt_in_hook_callback(void);
void modrt_apply_ram_plan(u32 pc);
void xlate_on_function_entry(CpuContext* ctx, u32 pc);
// True while host services must refuse (inside a hook callback of a plan
// that only views its own state).
bool modrt_services_refused(void);
