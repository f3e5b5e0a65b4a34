// The emulation thread's native stack for the freeze dumps: taken from the
// watchdog thread while the emulation thread runs on, then named through
// the dynamic symbol table once the thread is going again.
#include <time.h>

#include <atomic>

#include "app/freeze/freeze_internal.h"
#include "diag/trace.h"
#include "platform/raw_file.h"
#include "platform/thread_stack.h"

namespace {

constexpr size_t NAME_KEEP = 510;

PlatformThreadRef s_emulation;
std::atomic<bool> s_known{false};
PlatformStackCapture s_capture;   // used under the dump-in-progress word

// A name as a JSON string body: control characters, double quotes,
// backslashes and bytes outside ASCII become underscores; at most 510.
void clean_name(const char* in, char* out) {
    size_t n = 0;
    for (; in[n] && n < NAME_KEEP; ++n) {
        const unsigned char c = (unsigned char)in[n];
        out[n] = c < 32 || c >= 127 || c == '"' || c == '\\' ? '_' : (char)c;
    }
    out[n] = 0;
}

void write_frames(RawFileWriter* w, const PlatformStackCapture& c) {
    raw_file_puts(w, "[");
    for (int i = 0; i < c.count; ++i) {
        const uintptr_t address = c.frames[i];
        raw_file_printf(w, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", (unsigned)i, (unsigned long long)address);
        // An outer frame's address is where its call returns to: the call
        // itself lies just before it (it may end its function).
        PlatformCodeName name;
        if (platform_describe_code_address(i == 0 ? address : address - 1, &name)) {
            char text[NAME_KEEP + 1];
            if (name.has_symbol) {
                clean_name(name.symbol, text);
                raw_file_printf(w, ",\"symbol\":\"%s\",\"displacement\":%llu", text,
                                (unsigned long long)(address - name.symbol_address));
            }
            if (name.has_module) {
                clean_name(name.module, text);
                raw_file_printf(w, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", text,
                                (unsigned long long)(address - name.module_base));
            }
        }
        raw_file_puts(w, "}");
    }
    raw_file_puts(w, "]");
}

bool capture(void) {
    if (!s_known.load(std::memory_order_acquire) || platform_thread_is_self(s_emulation)) return false;
    if (!platform_capture_thread_stack(s_emulation, FREEZE_STACK_TIMEOUT_MS, &s_capture)) return false;
    trace_note_host_stall();
    return true;
}

}  // namespace

void freeze_stack_record_emulation_thread(void) {
    s_emulation = platform_thread_self();
    platform_stack_sampler_init();
    s_known.store(true, std::memory_order_release);
}

void freeze_stack_forget_emulation_thread(void) { s_known.store(false, std::memory_order_release); }

bool freeze_stack_on_emulation_thread(void) {
    return s_known.load(std::memory_order_acquire) && platform_thread_is_self(s_emulation);
}

void freeze_write_emulation_stack(RawFileWriter* w) {
    if (capture()) write_frames(w, s_capture);
    else raw_file_puts(w, "[]");
}

void freeze_write_emulation_stack_samples(RawFileWriter* w) {
    if (freeze_stack_on_emulation_thread()) {
        raw_file_puts(w, "[]");
        return;
    }
    raw_file_puts(w, "[");
    for (u32 i = 0; i < FREEZE_STACK_SAMPLES; ++i) {
        if (i) raw_file_puts(w, ",");
        freeze_write_emulation_stack(w);
        timespec gap = {0, (long)FREEZE_STACK_SAMPLE_GAP_MS * 1000000L};
        nanosleep(&gap, nullptr);
    }
    raw_file_puts(w, "]");
}
