// Fixed providers of report sections whose sources this system does not
// keep: the run report and the freeze dumps still write their keys, with
// empty values.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/types.h"

// The dispatch tail is not kept: no records, every index reads 0.
u64 trace_dispatch_tail_total(void);
u32 trace_dispatch_tail_get(u64 index);
// The call-escape profile: an object with no frames. Formatted into buffer
// (bounded by capacity, always terminated); returns the full length.
size_t trace_write_ce_profile(char* buffer, size_t capacity);
// Debug-socket statistics (no socket here): both 0.
u32 trace_debug_send_stall_ms(void);
u32 trace_debug_clients_dropped(void);
// Freeze-dump sections: "[]" for a file, nothing for null; cap is the most
// entries a section may hold.
void trace_write_wtrace_all(std::FILE* file, u32 cap);
void trace_write_wtrace(std::FILE* file, u32 cap);
void trace_write_frame_history(std::FILE* file, u32 cap);
void trace_write_sio_pc_trace(std::FILE* file, u32 cap);
void trace_write_thread_trace(std::FILE* file, u32 cap);
void trace_write_restore_trace(std::FILE* file, u32 cap);
void trace_write_fn_entry(std::FILE* file, u32 cap);
void trace_write_dirty_block(std::FILE* file, u32 cap);
