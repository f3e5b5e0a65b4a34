// What the diagnostics read of the native compile tier: the overlay
// function running now, the loader's state and counters, and the
// autocompile tier's health. Every output pointer may be null. The load
// freeze and the registered count are the core's native port's
// (core/dispatch/native_port.h).
#pragma once
#include <cstddef>

#include "platform/types.h"

// Guest address of the native overlay function being executed, 0 when none
// (the second name is the profiler's accessor of the same value).
u32 native_get_in_progress_pc(void);
u32 native_profiler_in_progress_pc(void);
// Loader counters: loads, invalidations, exports without a manifest record
// (unregistered), native and interpreted overlay calls, stale-blocked
// count, (four more unused here), revalidations.
void native_get_loader_stats(u64* loads, u64* invalidations, u64* out3, u64* disp_native, u64* disp_interp,
                             u64* stale_blocked, u64* out7, u64* out8, u64* out9, u64* out10, u64* revalidations);
// Module load wall time in microseconds: total, longest and last.
void native_get_perf_counters(u64* total_us, u64* max_us, u64* last_us);
// The hottest native function since the last take (its guest address and
// activation count, the first on ties; (0, 0) with the performance
// diagnostics off), then every count starts again from 0.
void native_take_hottest_function(u32* pc, u64* count);
// Shadow execution: calls, divergences and the first diverging address
// (0 when none).
void native_get_shadow_stats(u64* calls, u64* divergences, u32* first_divergence);
// Loader state: the booted flag, the registered count, the on-demand
// loader's checked-region count and list (up to capacity), the cache root
// and id text of the boot, the last range CRC and whether the on-demand
// loader ever found a module file.
void native_get_loader_state(bool* active, u32* valid_count, u32* regions_checked, char* cache_root,
                             size_t cache_root_size, char* id_text, size_t id_text_size, u32* regions,
                             size_t regions_capacity, size_t* region_count, u32* last_crc, bool* last_file_found);
// The reason the autocompile tier is degraded, or null.
const char* autocompile_get_degraded_reason(void);
// True while an overlay autocompile run is in progress.
bool autocompile_is_running(void);
