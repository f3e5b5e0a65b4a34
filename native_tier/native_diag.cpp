// The tier's status as the diagnostics read it: the running function,
// the loader's and the candidate table's counters, native execution's
// counters and the boot's state.
#include "native_tier/native_diag.h"

#include <cstdio>
#include <initializer_list>

#include "native_tier/boot/tier_boot.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_frame.h"

namespace {
// Answers status queries by taking a snapshot from the loader, the candidate table or native
// execution and copying single fields out. Null outputs are skipped by put and put_text, so a
// caller can ask for a few values only. Nothing is cached here, and snapshots from different
// owners are taken one after another, so their figures need not belong to the same instant. The
// value handed to put must have exactly the output's type, as both decide the template argument.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}
// Text that does not fit is cut and still terminated: size 4 turns "cache" into "cac". A size of 0
// writes nothing.
void put_text(char* out, size_t size, const char* text) {
    if (out && size) std::snprintf(out, size, "%s", text);
}
NativeCandidateStats candidate_stats(void) {
    NativeCandidateStats s;
    native_candidates_get_stats(&s);
    return s;
}
}  // namespace

u32 native_get_in_progress_pc(void) { return native_exec_in_progress_pc(); }
u32 native_profiler_in_progress_pc(void) { return native_exec_in_progress_pc(); }

// Three owners supply the figures: the loader gives loads and unregistered exports, the candidate
// table gives invalidations, stale blocks and revalidations, and native execution gives both call
// counts.
void native_get_loader_stats(u64* loads, u64* invalidations, u64* out3, u64* disp_native, u64* disp_interp,
                             u64* stale_blocked, u64* out7, u64* out8, u64* out9, u64* out10, u64* revalidations) {
    NativeLoaderStats l;
    native_loader_get_stats(&l);
    const NativeCandidateStats c = candidate_stats();
    NativeExecStats x;
    native_exec_get_stats(&x);
    put(loads, l.loads);
    put(invalidations, c.invalidations);
    put(out3, l.unregistered_exports);
    put(disp_native, x.calls_native);
    put(disp_interp, x.calls_interp);
    put(stale_blocked, c.stale_blocked);
    // The explicit u64 is needed because a plain 0 is an int and would conflict with the type
    // deduced from the pointer.
    for (u64* p : {out7, out8, out9, out10}) put<u64>(p, 0);
    put(revalidations, c.revalidations);
}

void native_get_perf_counters(u64* total_us, u64* max_us, u64* last_us) {
    NativeLoaderStats l;
    native_loader_get_stats(&l);
    put(total_us, l.total_load_us);
    put(max_us, l.max_load_us);
    put(last_us, l.last_load_us);
}

void native_take_hottest_function(u32* pc, u64* count) { native_exec_take_hottest(pc, count); }

void native_get_shadow_stats(u64* calls, u64* divergences, u32* first_divergence) {
    NativeExecStats s;
    native_exec_get_stats(&s);
    put(calls, s.shadow_calls);
    put(divergences, s.divergences);
    put(first_divergence, s.first_divergence);
}

void native_get_loader_state(bool* active, u32* valid_count, u32* regions_checked, char* cache_root,
                             size_t cache_root_size, char* id_text, size_t id_text_size, u32* regions,
                             size_t regions_capacity, size_t* region_count, u32* last_crc, bool* last_file_found) {
    const NativeCandidateStats c = candidate_stats();
    put(active, native_tier_booted());
    // A negative count is reported as 0; the cast alone would turn it into a huge number.
    put(valid_count, c.registered > 0 ? (u32)c.registered : 0u);
    put(regions_checked, native_lookup_regions_checked());
    put_text(cache_root, cache_root_size, native_tier_cache_root());
    put_text(id_text, id_text_size, native_tier_id_text());
    // This is the number of regions copied, while regions_checked is the number held. With 5 held
    // and a capacity of 3 they read 3 and 5, and a null list gives 0 here.
    put(region_count, native_lookup_copy_checked_regions(regions, regions_capacity));
    put(last_crc, c.last_range_crc);
    put(last_file_found, native_lookup_last_file_found());
}

// Declared in native_frame.h, hence that include. All six values come from one snapshot.
void native_get_irq_check_stats(u64* unit, u64* suppressed, u64* none, u64* sr_blocked, u64* delivered, u64* entered) {
    NativeExecStats s;
    native_exec_get_stats(&s);
    put(unit, s.irq_unit);
    put(suppressed, s.irq_supp);
    put(none, s.irq_none);
    put(sr_blocked, s.irq_sr);
    put(delivered, s.irq_deliv);
    put(entered, s.irq_enter);
}
