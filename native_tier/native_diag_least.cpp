// Least form until the native tier exists: no overlay module is ever
// loaded or running, every counter stays 0 and autocompile is healthy.
#include "native_tier/native_diag.h"

#include <initializer_list>

namespace {
template <typename T>
void zero(T* p) {
    if (p) *p = T{};
}
void empty_text(char* text, size_t size) {
    if (text && size) text[0] = 0;
}
}  // namespace

u32 native_get_in_progress_pc(void) { return 0; }
u32 native_profiler_in_progress_pc(void) { return 0; }

void native_get_loader_stats(u64* loads, u64* invalidations, u64* out3, u64* disp_native, u64* disp_interp,
                             u64* stale_blocked, u64* out7, u64* out8, u64* out9, u64* out10, u64* revalidations) {
    for (u64* p : {loads, invalidations, out3, disp_native, disp_interp, stale_blocked, out7, out8, out9, out10, revalidations})
        zero(p);
}

void native_get_perf_counters(u64* total_us, u64* max_us, u64* last_us) {
    for (u64* p : {total_us, max_us, last_us}) zero(p);
}

void native_take_hottest_function(u32* pc, u64* count) {
    zero(pc);
    zero(count);
}

void native_get_shadow_stats(u64* calls, u64* divergences, u32* first_divergence) {
    zero(calls);
    zero(divergences);
    zero(first_divergence);
}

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

const char* autocompile_get_degraded_reason(void) { return nullptr; }
bool autocompile_is_running(void) { return false; }
