#include "diag/providers.h"

u64 trace_dispatch_tail_total(void) { return 0; }
u32 trace_dispatch_tail_get(u64) { return 0; }

size_t trace_write_ce_profile(char* buffer, size_t capacity) {
    const int n = std::snprintf(buffer, capacity,
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n > 0 ? (size_t)n : 0;
}

u32 trace_debug_send_stall_ms(void) { return 0; }
u32 trace_debug_clients_dropped(void) { return 0; }

static void empty_section(std::FILE* file) {
    if (file) std::fputs("[]", file);
}
void trace_write_wtrace_all(std::FILE* file, u32) { empty_section(file); }
void trace_write_wtrace(std::FILE* file, u32) { empty_section(file); }
void trace_write_frame_history(std::FILE* file, u32) { empty_section(file); }
void trace_write_sio_pc_trace(std::FILE* file, u32) { empty_section(file); }
void trace_write_thread_trace(std::FILE* file, u32) { empty_section(file); }
void trace_write_restore_trace(std::FILE* file, u32) { empty_section(file); }
void trace_write_fn_entry(std::FILE* file, u32) { empty_section(file); }
void trace_write_dirty_block(std::FILE* file, u32) { empty_section(file); }
