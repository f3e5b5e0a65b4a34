// The run report's view of the host: the fault's signal context with the
// faulting module and the call stack, and the scan of the native stack for
// return addresses into the program's code.
#include "app/crash/crash_report_host.h"

#include <algorithm>
#include <cstring>

#include "app/crash/crash_report.h"
#include "platform/crash_probe.h"
#include "platform/crash_signals.h"
#include "platform/fiber.h"

namespace {

constexpr int BACKTRACE_MAX = 64;
// The scan looks at 512 slots of 8 bytes, which is 4096 bytes of stack, and lists at most 24 hits.
constexpr int STACK_SCAN_SLOTS = 512, STACK_SCAN_HITS = 24;
constexpr size_t MODULE_KEEP = 519;
constexpr uintptr_t UNKNOWN_STACK_SPAN = 16u << 20;   // scanned at most when the stack's top is unknown

const char* access_name(int access) {
    switch (access) {
    case PLATFORM_ACCESS_READ: return "read";
    case PLATFORM_ACCESS_WRITE: return "write";
    case PLATFORM_ACCESS_EXECUTE: return "execute";
    default: return "?";
    }
}

// Returns a pointer into path, which must outlive the result; a path without a slash comes back
// whole.
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The top of the stack that sp lies on: the thread's, or the running
// fiber's; 0 when neither is known.
uintptr_t stack_top(uintptr_t sp, bool in_fault, uintptr_t* bottom) {
    uintptr_t low = 0, high = 0;
    // The bounds count only when sp lies inside them. Code running on a fiber has its stack
    // elsewhere, so the fiber's range is tried next under the same test.
    if (platform_thread_stack_bounds(in_fault, &low, &high) && sp >= low && sp < high) {
        *bottom = low;
        return high;
    }
    const void* fiber_low = nullptr;
    size_t bytes = 0;
    if (psx_fiber_stack_range(psx_fiber_current(), &fiber_low, &bytes)) {
        const uintptr_t lo = (uintptr_t)fiber_low;
        if (sp >= lo && sp < lo + bytes) {
            *bottom = lo;
            return lo + bytes;
        }
    }
    *bottom = 0;
    return 0;
}

// lookup is the address whose module and symbol are named: a return
// address names its call instruction (address - 1), since a call to a
// function that never returns may be the last instruction of its caller.
void put_location(const char* key_prefix, uintptr_t address, uintptr_t lookup) {
    PlatformModuleInfo m = {};
    char path[MODULE_KEEP + 1] = "?", symbol[256] = "?";
    // When the lookup fails, both names stay "?".
    if (platform_module_info(lookup, &m)) {
        crash_escape_text(m.path, path, sizeof path, MODULE_KEEP, false);
        if (m.symbol) crash_escape_text(m.symbol, symbol, sizeof symbol, sizeof symbol - 1, false);
    }
    // The prefix goes before each key, so a caller can lay the fields out one to a line or all on
    // one. The offsets are taken from address, not lookup: the name is that of the call, the
    // number that of the return address.
    crash_report_append("%s\"module\": \"%s\",%s\"module_base\": \"0x%llX\",%s\"module_offset\": \"0x%llX\",%s\"symbol\": "
                        "\"%s\",%s\"symbol_offset\": \"0x%llX\"",
                        key_prefix, path, key_prefix, (unsigned long long)m.base, key_prefix,
                        (unsigned long long)(m.base ? address - m.base : 0), key_prefix, symbol, key_prefix,
                        (unsigned long long)(m.symbol ? address - m.symbol_address : 0));
}

void put_backtrace(const PlatformFault* f) {
    // Static, as this runs inside the fault handler.
    static uintptr_t frames[BACKTRACE_MAX];
    const int n = platform_backtrace(frames, BACKTRACE_MAX);
    // The first frames are the handler's own: start at the faulting one
    // when the unwinder found it.
    int first = 0;
    // If the faulting pc is not among the frames, first stays 0 and the handler's own frames are
    // listed too.
    for (int i = 0; i < n; ++i)
        if (frames[i] == f->pc) {
            first = i;
            break;
        }
    crash_report_put("    \"backtrace\": [");
    for (int i = first; i < n; ++i) {
        crash_report_append("%s\n      {\"pc\": \"0x%llX\", ", i > first ? "," : "", (unsigned long long)frames[i]);
        // The faulting frame is an exact instruction and is looked up as it is; the others are
        // return addresses. A return address of 0x401000 just past its caller's end is looked up
        // at 0x400FFF, still inside the caller.
        put_location(" ", frames[i], i == first && frames[i] == f->pc ? frames[i] : frames[i] - 1);
        crash_report_put("}");
    }
    crash_report_put("\n    ],\n");
}

// Stack slots from the faulting stack pointer up that point into code.
void put_stack_scan(const PlatformFault* f) {
    crash_report_put("    \"stack_scan\": [");
    // Taken once before the loop, not for each slot.
    platform_snapshot_code_segments();
    int hits = 0;
    const uintptr_t sp = f->sp & ~(uintptr_t)7;
    for (int i = 0; i < STACK_SCAN_SLOTS && hits < STACK_SCAN_HITS; ++i) {
        uintptr_t value;
        // The slot is copied through a call that can fail, so running off the readable stack ends
        // the scan instead of faulting again inside the handler.
        if (!platform_read_own_memory(sp + 8 * (uintptr_t)i, &value, sizeof value)) break;
        // Small numbers are passed over before the address test. A hit is only a value that points
        // into code: it may be left over from a call that has already returned.
        if (value <= 0xFFFF || !platform_is_code_address(value)) continue;
        PlatformModuleInfo m = {};
        char name[MODULE_KEEP + 1] = "?";
        if (platform_module_info(value, &m)) crash_escape_text(base_name(m.path), name, sizeof name, MODULE_KEEP, false);
        crash_report_append("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", hits ? "," : "", name,
                            (unsigned long long)(value - m.base));
        ++hits;
    }
    crash_report_put("\n    ]\n  },\n");
}

// Two parallel arrays: rva[i] was seen n[i] times. The first used entries are valid, in the order
// they were first seen.
struct Histogram {
    u32 rva[NATIVE_STACK_HISTOGRAM];
    u32 n[NATIVE_STACK_HISTOGRAM];
    int used;
};

void count(Histogram* h, u32 rva) {
    for (int i = 0; i < h->used; ++i)
        if (h->rva[i] == rva) {
            ++h->n[i];
            return;
        }
    // Once the table is full a new address is not counted, while those already in it still are.
    if (h->used < NATIVE_STACK_HISTOGRAM) {
        h->rva[h->used] = rva;
        h->n[h->used++] = 1;
    }
}

}  // namespace

void crash_report_fault_section(const PlatformFault* f) {
    uintptr_t low = 0;
    // The top is reported as stack_base and the lowest address as stack_limit; both are 0 when the
    // stack is unknown.
    const uintptr_t high = stack_top(f->sp, true, &low);
    crash_report_append(
        "  \"signal\": {\n    \"signo\": %d,\n    \"name\": \"%s\",\n    \"code\": %d,\n    \"address\": \"0x%llX\",\n"
        "    \"access\": \"%s\",\n    \"fault_addr\": \"0x%llX\",\n    \"%s\": \"0x%llX\",\n    \"%s\": \"0x%llX\",\n"
        "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %llu,\n    \"registers\": {",
        f->signo, f->name ? f->name : "?", f->code, (unsigned long long)f->pc, access_name(f->access),
        (unsigned long long)f->fault_address, f->pc_name ? f->pc_name : "pc", (unsigned long long)f->pc,
        f->sp_name ? f->sp_name : "sp", (unsigned long long)f->sp, (unsigned long long)high, (unsigned long long)low,
        (unsigned long long)f->thread_id);
    for (int i = 0; i < f->reg_count && i < PLATFORM_FAULT_REGS; ++i)
        crash_report_append("%s\"%s\": \"0x%llX\"", i ? ", " : "", f->reg_names[i], (unsigned long long)f->regs[i]);
    crash_report_put("},");
    put_location("\n    ", f->pc, f->pc);
    crash_report_put(",\n");
    put_backtrace(f);
    // Must come last, because it also closes the signal object that this function opened.
    put_stack_scan(f);
}

void crash_report_native_stack(const PlatformFault* fault) {
    crash_report_put("  \"native_stack\": {\n");
    uintptr_t base = 0, lo = 0, hi = 0;
    // Without a usable code range no value could be tested, so the section is written with empty
    // lists and zero counts.
    if (!platform_main_code_range(&base, &lo, &hi) || lo + 7 >= hi) {
        crash_report_put("    \"frames\": [],\n    \"total_frames\": 0,\n    \"runs_emitted\": 0,\n    \"histogram\": [\n    ]\n  },\n");
        return;
    }
    crash_report_append("    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n    \"text_hi_rva\": \"0x%llX\",\n"
                        "    \"frames\": [",
                        (unsigned long long)base, (unsigned long long)(lo - base), (unsigned long long)(hi - base));

    // After a fault the scan starts at the interrupted code's stack pointer, as the handler may be
    // on another stack; otherwise it starts at this function's own frame. Rounded down to a
    // multiple of 8 to read whole slots.
    const uintptr_t start = (fault ? fault->sp : (uintptr_t)__builtin_frame_address(0)) & ~(uintptr_t)7;
    uintptr_t bottom = 0;
    uintptr_t end = stack_top(start, fault != nullptr, &bottom);
    if (!end) end = start + UNKNOWN_STACK_SPAN;   // read until memory ends

    static Histogram hist;
    // The table is static, so the counts of an earlier report must be cleared.
    hist = Histogram{};
    // 512 words of 8 bytes, one 4096-byte page.
    static uintptr_t page[512];
    int candidates = 0, runs = 0;
    u32 run_rva = 0;
    int run_n = 0;
    auto finish_run = [&]() {
        // Does nothing before the first hit. Runs beyond NATIVE_STACK_RUNS are left out of the
        // list, but their hits still reach the total and the histogram.
        if (run_n && runs < NATIVE_STACK_RUNS) {
            crash_report_append("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n);
            ++runs;
        }
    };
    for (uintptr_t a = start; a < end && candidates < NATIVE_STACK_CANDIDATES;) {
        // Ends each read at a page boundary, so an unreadable page costs none of the readable
        // bytes before it. A start at 0x7010 reads up to 0x8000, which is 510 words, and full
        // pages follow.
        const uintptr_t page_end = std::min<uintptr_t>((a | 4095) + 1, end);
        const size_t words = (page_end - a) / sizeof(uintptr_t);
        if (!words || !platform_read_own_memory(a, page, words * sizeof(uintptr_t))) break;
        for (size_t i = 0; i < words && candidates < NATIVE_STACK_CANDIDATES; ++i) {
            const uintptr_t v = page[i];
            // A return address has a call instruction before it, and the lower limit keeps the
            // seven bytes before v inside the code range.
            if (v < lo + 7 || v >= hi || !platform_follows_call(v)) continue;
            const u32 rva = (u32)(v - base);
            ++candidates;
            count(&hist, rva);
            // Equal neighbours join into one run, which keeps deep recursion short. Hits A, A, B,
            // A give runs of 2, 1 and 1, while the histogram shows A 3 times and B once.
            if (run_n && rva == run_rva) {
                ++run_n;
                continue;
            }
            finish_run();
            run_rva = rva;
            run_n = 1;
        }
        a = page_end;
    }
    // The last run has no different address after it to end it, so it is written here.
    finish_run();
    crash_report_append("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", candidates, runs);
    for (int i = 0; i < hist.used; ++i)
        crash_report_append("%s{\"rva\":\"0x%X\",\"n\":%u}", i ? "," : "", hist.rva[i], hist.n[i]);
    crash_report_put("]\n  },\n");
}
