/*
 * Answers its callers with constants: the numeric queries read 0, the profile is one fixed JSON
 * object, and a section is an empty array appended to the caller's TextOut. Nothing is remembered
 * between calls, so they may come in any order.
 */
#include "diag/providers.h"

#include <cstdio>

#include "diag/text_out.h"

u64 trace_dispatch_tail_total(void) { return 0; }
u32 trace_dispatch_tail_get(u64) { return 0; }

size_t trace_write_ce_profile(char* buffer, size_t capacity) {
    const int n = std::snprintf(buffer, capacity,
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // The length is that of the whole text, so a result of capacity or more means buffer holds a
    // cut copy.
    return n > 0 ? (size_t)n : 0;
}

u32 trace_debug_send_stall_ms(void) { return 0; }
u32 trace_debug_clients_dropped(void) { return 0; }

static void empty_section(TextOut* out) {
    // text_out_put reads through out at once, so null has to stop here.
    if (out) text_out_put(out, "[]");
}
void trace_write_wtrace_all(TextOut* out, u32) { empty_section(out); }
void trace_write_wtrace(TextOut* out, u32) { empty_section(out); }
void trace_write_frame_history(TextOut* out, u32) { empty_section(out); }
void trace_write_sio_pc_trace(TextOut* out, u32) { empty_section(out); }
void trace_write_thread_trace(TextOut* out, u32) { empty_section(out); }
void trace_write_restore_trace(TextOut* out, u32) { empty_section(out); }
void trace_write_fn_entry(TextOut* out, u32) { empty_section(out); }
void trace_write_dirty_block(TextOut* out, u32) { empty_section(out); }
