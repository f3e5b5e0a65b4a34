// Fixed providers of report sections whose sources this system does not
// keep: the run report and the freeze dumps still write their keys, with
// empty values.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct TextOut;

// The dispatch tail is not kept: no records, every index reads 0.
u64 trace_dispatch_tail_total(void);
u32 trace_dispatch_tail_get(u64 index);
// The call-escape profile: an object with no frames. Formatted into buffer
// (bounded by capacity, always terminated); returns the full length.
size_t trace_write_ce_profile(char* buffer, size_t capacity);
// Debug-socket statistics (no socket here): both 0.
u32 trace_debug_send_stall_ms(void);
u32 trace_debug_clients_dropped(void);
// Freeze-dump sections, appended to out (diag/text_out.h; a fault handler
// may write the dump, so no stream): "[]", nothing for null; cap is the
// most entries a section may hold.
void trace_write_wtrace_all(TextOut* out, u32 cap);
void trace_write_wtrace(TextOut* out, u32 cap);
void trace_write_frame_history(TextOut* out, u32 cap);
void trace_write_sio_pc_trace(TextOut* out, u32 cap);
void trace_write_thread_trace(TextOut* out, u32 cap);
void trace_write_restore_trace(TextOut* out, u32 cap);
void trace_write_fn_entry(TextOut* out, u32 cap);
void trace_write_dirty_block(TextOut* out, u32 cap);
