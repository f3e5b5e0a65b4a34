// Least form of the loader's diagnostics until the loader's status exists:
// no module load is counted and autocompile is healthy. The running
// function, the call counters, the hot function and the shadow counters
// are native execution's own.
#include "native_tier/native_diag.h"

#include "native_tier/exec/native_exec.h"

#include <initializer_list>

namespace {
// Answers the same status queries as native_diag.cpp with zeros and empty text, except where
// native execution has real figures to give. Both define the same functions, so a program links
// one or the other. Outputs are still written when there is nothing to report, so a caller never
// reads an uninitialised value, and null pointers are skipped.
template <typename T>
void zero(T* p) {
    if (p) *p = T{};
}
// An empty string needs one byte for its terminator, so a size of 0 leaves the buffer alone.
void empty_text(char* text, size_t size) {
    if (text && size) text[0] = 0;
}
}  // namespace

u32 native_get_in_progress_pc(void) { return native_exec_in_progress_pc(); }
u32 native_profiler_in_progress_pc(void) { return native_exec_in_progress_pc(); }

void native_get_loader_stats(u64* loads, u64* invalidations, u64* out3, u64* disp_native, u64* disp_interp,
                             u64* stale_blocked, u64* out7, u64* out8, u64* out9, u64* out10, u64* revalidations) {
    // Clearing comes first; done after the snapshot below, it would wipe the two call counts.
    for (u64* p : {loads, invalidations, out3, disp_native, disp_interp, stale_blocked, out7, out8, out9, out10, revalidations})
        zero(p);
    NativeExecStats s;
    native_exec_get_stats(&s);
    if (disp_native) *disp_native = s.calls_native;
    if (disp_interp) *disp_interp = s.calls_interp;
}

void native_get_perf_counters(u64* total_us, u64* max_us, u64* last_us) {
    for (u64* p : {total_us, max_us, last_us}) zero(p);
}

void native_take_hottest_function(u32* pc, u64* count) { native_exec_take_hottest(pc, count); }

void native_get_shadow_stats(u64* calls, u64* divergences, u32* first_divergence) {
    NativeExecStats s;
    native_exec_get_stats(&s);
    if (calls) *calls = s.shadow_calls;
    if (divergences) *divergences = s.divergences;
    if (first_divergence) *first_divergence = s.first_divergence;
}

// The region list and its capacity are unnamed because the list is never written; the count of 0
// tells the caller that it holds no entries.
void native_get_loader_state(bool* active, u32* valid_count, u32* regions_checked, char* cache_root,
                             size_t cache_root_size, char* arch, size_t arch_size, u32*, size_t, size_t* rescan_count,
                             u32* last_crc, bool* last_file_found) {
    zero(active);
    zero(valid_count);
    zero(regions_checked);
    empty_text(cache_root, cache_root_size);
    empty_text(arch, arch_size);
    zero(rescan_count);
    zero(last_crc);
    zero(last_file_found);
}

// Null is the healthy answer, so callers must test it before using it as text.
const char* autocompile_get_degraded_reason(void) { return nullptr; }
bool autocompile_is_running(void) { return false; }
