// The state native calls, the runtime services and shadow runs share.
#pragma once
#include "core/abi/cpu_context.h"
#include "native_tier/exec/native_exec.h"

constexpr u32 NATIVE_HOT_SLOTS = 256;
constexpr i32 NATIVE_OWNER_SLOTS = 4096;
constexpr u64 NATIVE_NEVER = ~0ull;

struct NativeHotSlot {
    u32 pc;
    u64 count;
};

// Values a shadow run replaces and gives back on every way out.
struct ShadowSaved {
    bool native_on, irq_suppress;
    u32 tier;
    i32 bail_flag;
    u32 current_function;
    u32 rate_counter;
    u64 suppressed;
};

// The module cache's covering lookup, on-demand loader, inventory and
// owner table as native calls' loader hooks.
NativeLoaderHooks native_exec_cache_loader(void);

struct NativeExecState {
    NativeExecSettings settings;
    NativeLoaderHooks loader = native_exec_cache_loader();
    // Calls in progress.
    u32 in_progress_pc;
    NativeFlushFn pending_flush;
    bool fallback;
    u32 unit_depth;
    NativeHotSlot hot[NATIVE_HOT_SLOTS];
    // The interrupt gate.
    u32 rate_counter;
    u64 last_check = NATIVE_NEVER;   // no check passed the budget yet
    u32 idle_holds;   // idle-skip holds of interior safe points in progress
    // Shadow runs.
    bool shadow_active;
    i32 shadow_candidate = -1;   // -1 unless its native half runs
    bool shadow_bail;
    u64 shadow_serial;
    ShadowSaved shadow_saved;
    bool first_divergence_seen;
    NativeExecStats stats;
};
extern NativeExecState g_nx;

// The main-image window: where the game's translated executable is valid,
// so neither the negative cache nor loading applies.
bool native_in_main_window(u32 physical);
// Runs candidate `index` on ctx as a native call does: the in-progress PC,
// the call stack, the owner's cycle flush and the tier marker around the
// call (the shadow run's native half uses the same steps).
void native_invoke_candidate(CpuContext* ctx, i32 index);

// The call itself (the owner's cycle flush and the tier marker around
// it), for the shadow run's native half.
struct OverlayCandidate;
void native_call_function(CpuContext* ctx, const OverlayCandidate& c);

// The shadow rule for an entry call of candidate `index` at `physical`,
// and the interior gating (true: refuse the interior entry).
bool native_shadow_selects(i32 index, u32 physical);
bool native_shadow_refuses_interior(i32 index, u32 physical);
// The shadow run of candidate `index` for pc: 1 handled (the interpreter's
// result stands), 0 when a guest exception handler runs nested.
i32 native_shadow_run(CpuContext* ctx, i32 index, u32 pc);
// A safe point at pc counts as interior to the running native function:
// at its return address (r31), or inside the ranges of the innermost
// candidate on the call stack with pc's segment.
bool native_safe_point_is_interior(const CpuContext* ctx, u32 pc);
// Lowers one idle-skip hold an interior safe point raised (a delivery
// that longjmps away leaves its hold for the run loop's clean-up).
void native_release_idle_hold(void);
// The machine's shadow entries: a delivery or thread switch inside the
// native half asks to bail out (true: the caller abandons it), and a
// longjmp back to a delivery point or to the run loop ends a shadow run
// that did not return.
bool native_exec_shadow_request_bail(void);
void native_exec_shadow_end_at_switch(u64 serial);
void native_exec_shadow_end_on_longjmp(void);
// Calls and clears the pending cycle flush (a longjmp left native code).
void native_flush_pending(void);

// The divergence kind of a shadow run's two end states (0: none): memory
// 16, resume PC 1, registers 2, HI 3, LO 4, COP0 5, GTE data 6, GTE
// control 7, the HI/LO and GTE ready stamps 8 and 9, the load-delay
// countdowns 10, the consume, last and pending load registers 11 to 13,
// the load latency 14, cycles used 15, and 18 for a clean run whose
// native half had to bail out. The bus callbacks are not compared.
enum : i32 {
    SHADOW_DIV_NONE = 0, SHADOW_DIV_PC = 1, SHADOW_DIV_GPR = 2, SHADOW_DIV_HI = 3, SHADOW_DIV_LO = 4,
    SHADOW_DIV_COP0 = 5, SHADOW_DIV_GTE_DATA = 6, SHADOW_DIV_GTE_CTRL = 7, SHADOW_DIV_HILO_READY = 8,
    SHADOW_DIV_GTE_READY = 9, SHADOW_DIV_COUNTDOWN = 10, SHADOW_DIV_CONSUME = 11, SHADOW_DIV_LAST_LOAD = 12,
    SHADOW_DIV_PENDING_LOAD = 13, SHADOW_DIV_LOAD_LATENCY = 14, SHADOW_DIV_CYCLES = 15, SHADOW_DIV_MEMORY = 16,
    SHADOW_DIV_BAIL = 18,
};
i32 native_shadow_divergence_kind(const CpuContext& interp, const CpuContext& native, u64 interp_cycles,
                                  u64 native_cycles, bool memory_ok, bool bailed);
