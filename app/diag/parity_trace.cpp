/*
 * Records guest events of one followed thread into a ring, together with the values of a few
 * watched words and who last wrote each. Two callbacks do the work: record_event adds the ring
 * entries, and note_store updates the writer details that the next entry copies. Both work on one
 * shared state, which must be armed and then enabled before anything is kept. Recording ends by
 * itself when the trigger target is reached.
 */
#include "app/diag/parity_trace.h"

#include <cstdio>
#include <string>

#include "app/diag/trace_settings.h"
#include "core/bus/mem_diag.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "diag/writers.h"
#include "platform/env.h"

namespace {

// The guest word that points at the BIOS's current-thread word.
constexpr u32 CURRENT_THREAD_CELL = 0x108;
// Offsets of the followed block's saved PC (after its 32 saved registers)
// and of its status word.
constexpr u32 TCB_SAVED_PC = 136, TCB_STATUS = 0;
constexpr u32 DEFAULT_TCB = 0xA000E35C, DEFAULT_TRIGGER = 0x800CD3F8;
constexpr u32 k_default_watch[PARITY_WATCH_SLOTS] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8,
                                                     0x800CD3FC, 0x800CD404, 0x800200F4};

// A zero tcb follows every thread and a zero trigger never stops the trace. Once stopped is set,
// only trace_parity_reset clears it; arming or enabling again does not.
struct Parity {
    bool enabled, stopped;
    u32 tcb, trigger, offset_a, offset_b;
    int watch_count;
    ParityWatchSlot slots[PARITY_WATCH_SLOTS];
    u32 last_tcb;
    u64 count;
};
Parity s_p;
ParityTraceRecord s_ring[PARITY_RING];

// The bus calls the store check only while the trace records.
void update_store_watch(void) { mem_set_observer_armed(MEM_OBS_PARITY, s_p.enabled && !s_p.stopped); }

void record_event(u32 kind, u32 pc, u32 ra, u32 sp, u32 target, TraceRead32 read32) {
    if (!read32 || !s_p.enabled || s_p.stopped) return;
    const u32 cell = read32(CURRENT_THREAD_CELL);
    const u32 current = cell ? read32(cell) : 0;
    // Noted before the thread filter, so note_store can name the current thread even when its
    // events are not recorded.
    s_p.last_tcb = current;
    if (s_p.tcb && current != s_p.tcb) return;

    const u64 seq = s_p.count;
    ParityTraceRecord& r = s_ring[seq % PARITY_RING];
    r.seq = seq;
    r.frame = clock_get_frame_count();
    r.kind = kind;
    r.cycle = clock_now();
    r.current_tcb = current;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.tcb_word_a = s_p.tcb ? read32(s_p.tcb + s_p.offset_a) : 0;
    r.tcb_word_b = s_p.tcb ? read32(s_p.tcb + s_p.offset_b) : 0;
    r.target = target;
    for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
        const ParityWatchSlot& w = s_p.slots[i];
        // Slots beyond the watch count, or with address 0, read as 0 without touching the guest
        // bus.
        r.watch_value[i] = i < s_p.watch_count && w.address ? read32(w.address) : 0;
        r.watch_writer_pc[i] = w.writer_pc;
        r.watch_writer_cycle[i] = w.writer_cycle;
        r.watch_writer_frame[i] = w.writer_frame;
        r.watch_writer_tcb[i] = w.writer_tcb;
    }
    s_p.count = seq + 1;
    // Tested after the thread filter, so another thread reaching the trigger does not stop the
    // trace. The triggering event stays in the ring as its last record, with its kind replaced.
    if (s_p.trigger && target == s_p.trigger) {
        r.kind = PARITY_TRIGGER;
        s_p.stopped = true;
        update_store_watch();
    }
}

void note_store(u32 address, u32 size, u32 pc) {
    if (!s_p.enabled || s_p.stopped) return;
    // Segment bits are dropped on both sides, so a store through a KSEG1 address matches a watch
    // given in KSEG0.
    const u32 a = address & 0x1FFFFFFFu;
    const u32 end = a + (size ? size : 1);
    for (int i = 0; i < s_p.watch_count; ++i) {
        ParityWatchSlot& w = s_p.slots[i];
        if (!w.address) continue;
        const u32 word = w.address & 0x1FFFFFFFu;
        // Overlap test on half-open ranges. For a watch at 0x001FEB78, a one-byte store at
        // 0x001FEB7A matches, while a four-byte store at 0x001FEB74 ends exactly at the word and
        // does not.
        if (a < word + 4 && word < end) {
            w.writer_pc = pc;
            w.writer_cycle = clock_now();
            w.writer_frame = clock_get_frame_count();
            w.writer_tcb = s_p.last_tcb;
        }
    }
}

}  // namespace

// Replaces the settings and clears the writer details, but leaves the ring, the count and the
// enabled and stopped flags as they were.
void trace_parity_arm(u32 tcb, u32 trigger, u32 offset_a, u32 offset_b, const u32* watch, int n) {
    s_p.tcb = tcb;
    s_p.trigger = trigger;
    s_p.offset_a = offset_a;
    s_p.offset_b = offset_b;
    s_p.watch_count = n < 0 ? 0 : n > PARITY_WATCH_SLOTS ? PARITY_WATCH_SLOTS : n;
    for (int i = 0; i < PARITY_WATCH_SLOTS; ++i)
        s_p.slots[i] = ParityWatchSlot{watch && i < s_p.watch_count ? watch[i] : 0, 0, 0, 0, 0};
}

void trace_parity_set_enabled(int flag) {
    s_p.enabled = flag != 0;
    trace_parity_on = s_p.enabled;
    update_store_watch();
}

bool trace_parity_stopped(void) { return s_p.stopped; }

void trace_parity_reset(void) {
    s_p = Parity{};
    trace_parity_on = false;
    update_store_watch();
}

// Empty pieces are skipped, so "a,,b" gives two entries, and parsing ends once the slots are full.
// Entries of out past the returned count are left untouched.
int trace_parity_parse_watch(const char* text, u32 out[PARITY_WATCH_SLOTS]) {
    int n = 0;
    std::string piece;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            if (!piece.empty() && n < PARITY_WATCH_SLOTS) out[n++] = trace_parse_uint(piece.c_str());
            piece.clear();
            if (*p == 0 || n == PARITY_WATCH_SLOTS) break;
        } else {
            piece += *p;
        }
    }
    return n;
}

bool trace_parity_arm_from_settings(void) {
    if (!trace_setting_on("PSX_PARITY_TRACE")) return false;
    const u32 tcb = trace_setting_uint("PSX_PARITY_TCB", DEFAULT_TCB);
    const u32 trigger = trace_setting_uint("PSX_PARITY_TRIGGER", DEFAULT_TRIGGER);
    u32 watch[PARITY_WATCH_SLOTS];
    int n = PARITY_WATCH_SLOTS;
    for (int i = 0; i < n; ++i) watch[i] = k_default_watch[i];
    std::string text;
    // A given list replaces the defaults as a whole: with two addresses n becomes 2, and arming
    // zeroes the other slots although watch still holds defaults there.
    if (env_get("PSX_PARITY_WATCH", &text) && !text.empty()) n = trace_parity_parse_watch(text.c_str(), watch);
    trace_parity_arm(tcb, trigger, TCB_SAVED_PC, TCB_STATUS, watch, n);
    trace_parity_set_enabled(1);
    std::printf("corvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, n);
    std::fflush(stdout);
    return true;
}

u64 trace_parity_count(void) { return s_p.count; }
ParityTraceRecord trace_parity_get(u64 seq) { return s_ring[seq % PARITY_RING]; }
int trace_parity_watch_count(void) { return s_p.watch_count; }
ParityWatchSlot trace_parity_watch_slot(int i) { return s_p.slots[i % PARITY_WATCH_SLOTS]; }

void parity_trace_fill_writers(DiagWriters* w) {
    w->parity_record = record_event;
    w->parity_store = note_store;
}
