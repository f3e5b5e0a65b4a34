// Parity trace: follows the guest's BIOS threads and up to six watched
// guest words. Once armed, every call the BIOS dispatcher makes and every
// thread change appends a record (the current thread, two words of one
// followed thread control block, the watched words and who last wrote
// each); every guest RAM store is checked against the watched words. The
// first call that reaches the trigger address is recorded with kind
// trigger and stops the trace for the rest of the run.
#pragma once
#include "diag/trace.h"

struct DiagWriters;

constexpr int PARITY_WATCH_SLOTS = 6;
constexpr u32 PARITY_RING = 0x20000;

struct ParityWatchSlot {
    u32 address;        // 0 leaves the slot empty
    u32 writer_pc;
    u64 writer_cycle;
    u32 writer_frame;
    u32 writer_tcb;
};

struct ParityTraceRecord {
    u64 seq;
    u32 frame;
    u32 kind;            // ParityKind
    u64 cycle;
    u32 current_tcb;
    u32 pc, ra, sp;
    u32 tcb_word_a, tcb_word_b;   // of the followed block, 0 when none is followed
    u32 target;
    u32 watch_value[PARITY_WATCH_SLOTS];
    u32 watch_writer_pc[PARITY_WATCH_SLOTS];
    u64 watch_writer_cycle[PARITY_WATCH_SLOTS];
    u32 watch_writer_frame[PARITY_WATCH_SLOTS];
    u32 watch_writer_tcb[PARITY_WATCH_SLOTS];
};

// Follows thread control block tcb (0: every thread), stops at trigger (0:
// never), reads the block's words at offset_a and offset_b, and watches
// the first min(n, 6) addresses of watch (none when null). Clears the
// writer records; leaves the ring, its count and the stopped flag alone.
void trace_parity_arm(u32 tcb, u32 trigger, u32 offset_a, u32 offset_b, const u32* watch, int n);
void trace_parity_set_enabled(int flag);
bool trace_parity_stopped(void);
// Tests: back to the start-up state (off, nothing watched, empty ring).
void trace_parity_reset(void);

// The start-up arming: PSX_PARITY_TRACE switches it on with PSX_PARITY_TCB
// (default 0xA000E35C), PSX_PARITY_TRIGGER (default 0x800CD3F8) and the
// comma-separated PSX_PARITY_WATCH (default: six built-in addresses);
// prints the ARMED line. True when armed.
bool trace_parity_arm_from_settings(void);
// The watch list of a PSX_PARITY_WATCH text: non-empty pieces in order, at
// most six; returns their number.
int trace_parity_parse_watch(const char* text, u32 out[PARITY_WATCH_SLOTS]);

u64 trace_parity_count(void);
ParityTraceRecord trace_parity_get(u64 seq);
int trace_parity_watch_count(void);
ParityWatchSlot trace_parity_watch_slot(int i);

void parity_trace_fill_writers(DiagWriters* w);
