// The settings of native execution, its counters and status, the
// native-block list, the loader's hooks and the machine-port entries.
#include "native_tier/exec/native_exec.h"

#include <cstring>

#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/exec/native_exec_internal.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "platform/switches.h"

namespace {

// A full guest address that an inventory record names as its entry.
bool inventory_entry(u32 pc) {
    // Buckets go by physical address, so the full PC is compared as well: 0x80012340 and
    // 0xA0012340 share a bucket but are different entries.
    for (i32 r = native_inventory_bucket_head(pc & 0x1FFFFFFFu); r >= 0;) {
        const OverlayInventoryRecord* rec = native_inventory_record(r);
        // An index without a record ends the walk as not found.
        if (!rec) break;
        if (rec->function.entry == pc) return true;
        r = rec->next_in_bucket;
    }
    return false;
}

NativeFlushFn owner_flush(i32 owner) { return native_owner_flush_cycles(owner); }

// The port wants a bool; any nonzero result counts as handled.
bool call_port(CpuContext* ctx, u32 pc) { return native_exec_call(ctx, pc) != 0; }
bool call_from_interpreter_port(CpuContext* ctx, u32 pc) { return native_exec_call_from_interpreter(ctx, pc) != 0; }

}  // namespace

NativeLoaderHooks native_exec_cache_loader(void) {
    // Positional, so the order must follow the fields of NativeLoaderHooks.
    return {native_find_covering_candidate, native_load_for_pc, inventory_entry, owner_flush};
}

// Points at the live settings: a change applies from the next time they are read, and
// native_exec_reset puts defaults behind the same pointer.
NativeExecSettings* native_exec_settings(void) { return &g_nx.settings; }

void native_exec_apply_switches(const NativeTierSwitches& n, bool perf_diag) {
    NativeExecSettings& s = g_nx.settings;
    s.perf_diag = perf_diag;
    s.native_on = !n.native_off;
    // Full suppression wins over a rate limit and is stored as rate 0. A requested limit of 0
    // therefore becomes 1, to stay distinct from it. With neither switch given, both fields keep
    // their earlier values.
    if (n.irq_suppress) {
        s.irq_suppress = true;
        s.irq_rate = 0;
    } else if (n.irq_ratelimit_set) {
        s.irq_suppress = true;
        s.irq_rate = n.irq_ratelimit ? n.irq_ratelimit : 1;
    }
    g_nx.rate_counter = 0;
    g_nx.stats.irq_suppressed = 0;
    // An absent switch keeps the budget already in force; diff_addr below works the same way.
    if (n.irq_budget_set) s.irq_budget = n.irq_budget;
    s.irq_no_cdrom = n.irq_no_cdrom;
    s.irq_defer_cdrom = n.irq_defer_cdrom;
    s.irq_post_pump = n.irq_post_pump;
    // Makes the next post-return pump go through instead of being measured against a check under
    // the old settings.
    g_nx.last_check = NATIVE_NEVER;
    s.diff_mode = n.diff;
    if (n.diff_addr_set) s.diff_addr = n.diff_addr;
    s.unit_defer = n.unit_defer;
}

// Null installs empty hooks, which the call path treats as no cover, no load, no inventory entry
// and no flush.
void native_exec_install_loader(const NativeLoaderHooks* hooks) { g_nx.loader = hooks ? *hooks : NativeLoaderHooks{}; }

void native_exec_get_stats(NativeExecStats* out) {
    if (out) *out = g_nx.stats;
}

u32 native_exec_in_progress_pc(void) { return g_nx.in_progress_pc; }
u32 native_exec_unit_depth(void) { return g_nx.unit_depth; }
void native_exec_set_unit_depth(u32 depth) { g_nx.unit_depth = depth; }
bool native_exec_in_shadow(void) { return g_nx.shadow_active; }

void native_exec_take_hottest(u32* pc, u64* count) {
    u32 best_pc = 0;
    u64 best = 0;
    if (g_nx.settings.perf_diag) {
        for (NativeHotSlot& s : g_nx.hot) {
            // Strictly greater, so on a tie the earlier slot wins.
            if (s.count > best) {
                best = s.count;
                best_pc = s.pc;
            }
            // Every slot is cleared, so each call reports the hottest function since the previous
            // one. The slot keeps its pc, and the same address counts on from zero.
            s.count = 0;
        }
    }
    // Both results are 0 when nothing was counted or perf_diag is off.
    if (pc) *pc = best_pc;
    if (count) *count = best;
}

void native_exec_reset(void) {
    // Drops the settings and the loader hooks along with the counters, so the switches must be
    // applied and the loader installed again afterwards. It must not run inside a native call,
    // whose saved state would be written back over the fresh one.
    g_nx = NativeExecState{};
}

void native_exec_fill_port(NativeTierPort* port) {
    port->call = call_port;
    port->call_from_interpreter = call_from_interpreter_port;
    // The port's call depth is the same unit_depth that native_exec_call_from_interpreter raises,
    // so setting it through the port changes that nesting count.
    port->get_call_depth = native_exec_unit_depth;
    port->set_call_depth = native_exec_set_unit_depth;
    port->shadow_request_bail = native_exec_shadow_request_bail;
    port->shadow_end_on_longjmp = native_exec_shadow_end_on_longjmp;
    port->shadow_end_at_switch = native_exec_shadow_end_at_switch;
    port->in_shadow = native_exec_in_shadow;
}
