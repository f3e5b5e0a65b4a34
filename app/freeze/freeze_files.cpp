// The watchdog's files in the working directory: the heartbeat, rewritten
// every tick through a temporary file, and the freeze dumps. Both are built
// in static buffers and written with plain system calls, because the fatal
// dump may be written inside a fault handler.
#include <time.h>

#include <atomic>
#include <cstdio>

#include "app/freeze/freeze_internal.h"
#include "diag/providers.h"
#include "diag/text_out.h"
#include "platform/raw_file.h"

namespace {

constexpr size_t HEARTBEAT_TEXT = 64 * 1024;
constexpr size_t CPU_BLOCK = 6 * 1024;
constexpr size_t DUMP_FILE_BUFFER = 64 * 1024;
constexpr size_t DUMP_NAME = 128;
constexpr u32 HEARTBEAT_WAIT_MS = 200;   // the fatal path's patience with a tick's rewrite

// The heartbeat's buffers belong to whoever holds s_heartbeat_busy, the
// dump's to whoever holds s_dump_busy.
std::atomic<int> s_heartbeat_busy{0};
char s_heartbeat_text[HEARTBEAT_TEXT];
char s_heartbeat_cpu[CPU_BLOCK];
char s_heartbeat_io[4096];

std::atomic<int> s_dump_busy{0};
std::atomic<u32> s_dump_sequence{0};
char s_dump_io[DUMP_FILE_BUFFER];
char s_dump_text[16 * 1024];   // the header, one section at a time
char s_dump_cpu[CPU_BLOCK];

struct Section {
    const char* key;
    void (*write)(TextOut* out, u32 cap);
    u32 cap;
};
// The trace rings a dump carries; none of them is kept in this system.
const Section k_sections[] = {
    {"wtrace_all", trace_write_wtrace_all, 262144}, {"wtrace", trace_write_wtrace, 65536},
    {"frame_history", trace_write_frame_history, 3600}, {"sio_pc_trace", trace_write_sio_pc_trace, 65536},
    {"thread_trace", trace_write_thread_trace, 65536}, {"restore_trace", trace_write_restore_trace, 65536},
    {"fn_entry", trace_write_fn_entry, 65536}, {"dirty_block", trace_write_dirty_block, 262144},
};

void sleep_ms(u32 ms) {
    timespec t = {0, (long)ms * 1000000L};
    nanosleep(&t, nullptr);
}

// Appends text only when all of it fits below the reserve.
bool append_within(TextOut* out, const char* text, size_t length, size_t reserve) {
    if (out->len + length + reserve >= out->size) return false;
    text_out_put(out, "%s", text);
    return true;
}

// The ring's filled entries, oldest first, one a line, comma-separated;
// entries stop when they would leave less than reserve free.
void format_ring(TextOut* out, size_t reserve) {
    const FreezeRingView view = freeze_ring_view();
    char line[512];
    for (u32 k = 0; k < view.count; ++k) {
        TextOut one = text_out_begin(line, sizeof line);
        freeze_format_ring_entry(&one, freeze_ring_entry(view.start + k));
        text_out_put(&one, k + 1 < view.count ? ",\n" : "\n");
        if (!append_within(out, line, one.len, reserve)) break;
    }
}

void write_ring(RawFileWriter* w) {
    const FreezeRingView view = freeze_ring_view();
    char line[512];
    for (u32 k = 0; k < view.count; ++k) {
        TextOut one = text_out_begin(line, sizeof line);
        freeze_format_ring_entry(&one, freeze_ring_entry(view.start + k));
        text_out_put(&one, k + 1 < view.count ? ",\n" : "\n");
        raw_file_put(w, line, one.len);
    }
}

void write_sections(RawFileWriter* w) {
    for (const Section& s : k_sections) {
        TextOut out = text_out_begin(s_dump_text, sizeof s_dump_text);
        text_out_put(&out, "  \"%s\": ", s.key);
        s.write(&out, s.cap);
        text_out_put(&out, ",\n");
        raw_file_put(w, s_dump_text, out.len);
    }
}

void write_stacks(RawFileWriter* w, u32 kind) {
    raw_file_puts(w, "  \"main_stack\":");
    if (kind == FREEZE_HARD) freeze_write_emulation_stack(w);
    else raw_file_puts(w, "[]");
    raw_file_puts(w, ",\n  \"main_stack_samples\":");
    const bool sampled = kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW || kind == FREEZE_SPIN;
    if (sampled) freeze_write_emulation_stack_samples(w);
    else raw_file_puts(w, "[]");
}

bool write_dump_file(const char* name, const FreezeSnapshot& snap, u32 kind) {
    RawFileWriter w;
    if (!raw_file_begin(&w, name, s_dump_io, sizeof s_dump_io)) return false;
    TextOut header = text_out_begin(s_dump_text, sizeof s_dump_text);
    freeze_format_dump_header(&header, snap, kind);
    raw_file_put(&w, s_dump_text, header.len);
    raw_file_puts(&w, "  \"heartbeat_ring\":[\n");
    write_ring(&w);
    raw_file_puts(&w, "  ],\n");
    write_sections(&w);
    write_stacks(&w, kind);
    raw_file_puts(&w, ",\n");
    TextOut cpu = text_out_begin(s_dump_cpu, sizeof s_dump_cpu);
    freeze_format_cpu_block(&cpu);
    raw_file_put(&w, s_dump_cpu, cpu.len);
    raw_file_puts(&w, "\n}\n");
    return raw_file_finish(&w, false);
}

}  // namespace

bool freeze_dump_begin(void) {
    int expected = 0;
    return s_dump_busy.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void freeze_dump_end(void) { s_dump_busy.store(0, std::memory_order_release); }

void freeze_files_reset(void) { s_dump_sequence.store(0); }

bool freeze_write_dump(const FreezeSnapshot& snap, u32 kind) {
    if (!freeze_dump_begin()) return false;
    // The number is used up even when the file fails.
    const u32 sequence = s_dump_sequence.fetch_add(1, std::memory_order_relaxed);
    char name[DUMP_NAME];
    const int n = std::snprintf(name, sizeof name, "psx_freeze_dump_%s_%lld_%u.json", freeze_backend_name(),
                                (long long)snap.s.wall, sequence);
    const bool ok = n > 0 && (size_t)n < sizeof name && write_dump_file(name, snap, kind);
    freeze_dump_end();
    return ok;
}

void freeze_write_heartbeat(const FreezeSnapshot& snap, const FreezeGate& gate, bool wait) {
    int expected = 0;
    for (u32 waited = 0; !s_heartbeat_busy.compare_exchange_strong(expected, 1, std::memory_order_acquire); ++waited) {
        if (!wait || waited >= HEARTBEAT_WAIT_MS) return;
        expected = 0;
        sleep_ms(1);
    }
    TextOut cpu = text_out_begin(s_heartbeat_cpu, sizeof s_heartbeat_cpu);
    freeze_format_cpu_block(&cpu);
    static const char ring_open[] = ",\n  \"ring\":[\n", ring_close[] = "  ],\n", end[] = "\n}\n";
    TextOut out = text_out_begin(s_heartbeat_text, sizeof s_heartbeat_text);
    freeze_format_heartbeat_header(&out, snap, gate);
    append_within(&out, ring_open, sizeof ring_open - 1, 0);
    format_ring(&out, sizeof ring_close + cpu.len + sizeof end);
    append_within(&out, ring_close, sizeof ring_close - 1, 0);
    append_within(&out, s_heartbeat_cpu, cpu.len, 0);
    append_within(&out, end, sizeof end - 1, 0);
    RawFileWriter w;
    if (raw_file_begin(&w, FREEZE_HEARTBEAT_FILE, s_heartbeat_io, sizeof s_heartbeat_io)) {
        raw_file_put(&w, s_heartbeat_text, out.len);
        // A rename within one folder is complete when it returns: nothing
        // more to wait for.
        raw_file_finish(&w, false);
    }
    s_heartbeat_busy.store(0, std::memory_order_release);
}
