// Native execution of overlay functions: the road from a guest PC to a
// registered candidate's host function and back. The general dispatch and
// the interpreter offer addresses through the machine's native-tier port
// (core/dispatch/native_port.h, installed by native_port_install.h); an
// address runs natively only when a candidate of its segment covers it,
// its bytes are unchanged and nothing switched it off. Every other case
// answers "not handled" and the interpreter runs the code.
// Emulation thread only, no locks.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The switches of native execution. The tier boot sets them from the
// switch record (native_exec_apply_switches); tests set them directly.
struct NativeExecSettings {
    bool native_on = true;      // off: candidates are validated, never run
    bool irq_suppress = false;  // interrupt checks of native code suppressed ...
    u32 irq_rate = 0;           // ... all of them (0), or all but every N-th
    u32 irq_budget = 0;         // guest cycles between passing checks, 0 = none
    bool irq_no_cdrom = false;  // suppress checks that see only the CD-ROM interrupt
    bool irq_defer_cdrom = false;   // deliver with the CD-ROM interrupt held back
    bool irq_post_pump = false;     // a delivery chance after each native call
    bool diff_mode = false;     // shadow candidates against the interpreter
    u32 diff_addr = 0;          // only the functions covering this address (0: all, first 32 calls)
    bool perf_diag = false;     // count calls per function (hot-function table)
    bool unit_defer = true;     // calls from the interpreter check no interrupts
};
NativeExecSettings* native_exec_settings(void);
// The tier's switches (platform/switches.h) and the perf-diagnostics switch
// into the settings, the gate's counters and reference time reset.
struct NativeTierSwitches;
void native_exec_apply_switches(const NativeTierSwitches& switches, bool perf_diag);

// What native calls need of the overlay loader: the covering candidate of
// an interior PC, an on-demand load for a missed PC (1: a module was
// loaded), whether a PC is the entry of an inventory record, and a
// module's cycle-flush function by owner index. The module cache's own
// functions after a reset; tests may put others in. Null entries answer
// "none".
typedef void (*NativeFlushFn)(void);
struct NativeLoaderHooks {
    i32 (*find_covering)(u32 segment, u32 physical);
    i32 (*load_for_pc)(u32 segment, u32 physical);
    bool (*is_inventory_entry)(u32 pc);
    NativeFlushFn (*owner_flush)(i32 owner);
};
void native_exec_install_loader(const NativeLoaderHooks* hooks);   // null: none

// 1 when a native function ran for pc (ctx->pc then holds the next guest
// PC as translated code leaves it), 0 when the interpreter must run it.
i32 native_exec_call(CpuContext* ctx, u32 pc);
// The same for the target of a guest call the interpreter executes: only
// for candidate or inventory entries, without interrupt checks while
// unit defer is on.
i32 native_exec_call_from_interpreter(CpuContext* ctx, u32 pc);

struct NativeExecStats {
    u64 calls_native;       // native functions run
    u64 calls_interp;       // calls answered "not handled"
    u64 shadow_calls;
    u64 divergences;
    u32 first_divergence;   // addr of the first diverging candidate, 0 when none
    i32 last_divergence_kind;   // of the latest compared shadow run, 0 when clean
    u64 irq_unit, irq_supp, irq_none, irq_sr, irq_deliv, irq_enter;
    u64 irq_suppressed;     // suppressed checks, the post-return pump's included
};
void native_exec_get_stats(NativeExecStats* out);
u32 native_exec_in_progress_pc(void);   // addr of the innermost running function, 0 when none
u32 native_exec_unit_depth(void);
void native_exec_set_unit_depth(u32 depth);
bool native_exec_in_shadow(void);
// With perf diagnostics on: the hottest function since the last take and
// its count (the first slot on ties), then every count restarts at 0.
void native_exec_take_hottest(u32* pc, u64* count);

// Start-up and tests: every counter, the call state, the shadow state and
// the settings back to their defaults, no loader hooks, an empty
// native-block list.
void native_exec_reset(void);

struct NativeTierPort;
// The call, call-depth and shadow entries of the machine's port.
void native_exec_fill_port(NativeTierPort* port);
