// The freeze watchdog's parts (app/freeze/freeze_watchdog.h is its interface):
// the sample and the ring, the verdicts and the dump gate, the files, the
// native stacks and the hot-pair table. Tests drive the tick with samples
// of their own.
#pragma once
#include "platform/types.h"

struct TextOut;

constexpr u32 FREEZE_RING = 64;             // heartbeat entries kept
constexpr u32 FREEZE_TICK_MS = 100;
constexpr u32 FREEZE_WINDOW = 19;           // ticks between the compared samples (1.9 s)
constexpr u32 FREEZE_HEALTHY_END = 20;      // healthy ticks that end an episode
constexpr u32 FREEZE_FAILS_CLOSE = 3;       // failed dumps that close a class
constexpr u32 FREEZE_DUMP_LIMIT = 2;        // one per class
constexpr u64 FREEZE_STORM_PER_FRAME = 20000;   // re-entry blocks per frame
constexpr u32 FREEZE_SLOW_FRAMES = 10;      // fewer frames in the window is slow
constexpr u32 FREEZE_STACK_TIMEOUT_MS = 50;
constexpr u32 FREEZE_STACK_SAMPLES = 8;     // stacks of a non-hard wedge
constexpr u32 FREEZE_STACK_SAMPLE_GAP_MS = 2;

enum FreezeKind : u32 {
    FREEZE_HEALTHY = 0, FREEZE_HARD = 1, FREEZE_REENTRY_STORM = 2, FREEZE_SLOW = 3, FREEZE_FATAL = 4, FREEZE_SPIN = 5,
};
// "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze",
// "healthy" for 0, "unknown" for anything else.
const char* freeze_kind_name(u32 kind);

// One heartbeat ring entry.
struct HeartbeatSample {
    u64 frame;          // host frame counter
    u64 cyc;            // guest cycles
    u64 exc_re;         // exception re-entry blocks
    u64 dirty_insns;    // instructions run by the interpreter
    u32 cur_fn;         // function the dispatcher runs
    u32 store_pc;       // PC of translated code's last store
    u32 i_stat;
    u16 sio_stat, sio_ctrl;
    u8 in_exc;          // a guest exception handler runs
    u8 mc_max;          // highest memory-card protocol state
    s64 wall;           // seconds since the epoch
    u64 tcp_ms;         // always 0
    u16 t1_count;       // root counter 1
    u64 t1_irq_fired;
    u64 gp0_words;      // words written to GP0 (not in the files)
};

// Everything one tick reads: the ring entry and the values only the files
// show.
struct FreezeSnapshot {
    HeartbeatSample s;
    u64 total_checks, dispatch_count, cooldown, exception_entries;   // with s.in_exc, s.exc_re: the six delivery counters
    u32 sio_irq_pending;
    s32 sio_irq_countdown;
    u32 sio_card_active;
    u32 i_mask;
    u32 tx_writes;
    u64 dirty_blocks, dirty_pump_max_gap, dirty_pump_count;
    u16 t1_target;
    u32 t1_mode;
    u64 vblank_raise, vblank_deliver, vblank_ack, irq_deliver;
    u32 tcp_stall_ms, tcp_dropped;
    u64 bail_first, bail_resolved, bail_flattened, bail_anomaly;
    u64 present_slow_count;
    u32 present_vsync_disabled;
};
// Reads the machine's counters now (never blocks).
void freeze_take_snapshot(FreezeSnapshot* out);

// The dump gate. Class 1 is hard_freeze, class 0 every other kind.
struct FreezeGate {
    u32 auto_dumps, failed_dumps, suppressed;
    u32 healthy_streak;
    u32 episode_kind, pending_kind;
    u32 class_failures[2];
    u32 class_done[2];
    u32 episode_active;
};
// The verdict for newer against older (the sample 1.9 s before it).
u32 freeze_classify(const HeartbeatSample& newer, const HeartbeatSample& older);
// A tick's verdict: the kind of dump now due (0: none).
u32 freeze_gate_event(FreezeGate* gate, u32 verdict);
// The due dump was written (ok) or not.
void freeze_gate_after_dump(FreezeGate* gate, bool ok);

// The watchdog's state: one tick on a sample (ring, window, verdict, gate,
// dump, heartbeat file), the ring and the counters. Other threads (a fatal
// dump) read them racily.
void freeze_tick(const FreezeSnapshot& snap);
struct FreezeRingView {
    u32 start, count;   // the filled entries, oldest first from start (modulo the ring)
};
FreezeRingView freeze_ring_view(void);
HeartbeatSample freeze_ring_entry(u32 index);   // index modulo the ring
FreezeGate freeze_gate_state(void);             // the gate's dump counters (all of it on the watchdog thread)
u32 freeze_wedge_kind(void);
const char* freeze_backend_name(void);
bool freeze_watchdog_running(void);
// Start state (tests): a running watchdog thread ended, nothing started,
// empty ring and gate, no fatal dump taken, dump
// numbers from 0, the backend "psx-runtime", no emulation thread known,
// an empty hot-pair table.
void freeze_watchdog_reset(void);

// The emulation thread's native stack (app/freeze/freeze_stack.cpp).
struct RawFileWriter;
void freeze_stack_record_emulation_thread(void);   // on that thread
void freeze_stack_forget_emulation_thread(void);
bool freeze_stack_on_emulation_thread(void);
// "[...]" frames of the emulation thread, or "[]" when it cannot be taken
// (unknown thread, the caller is that thread, no answer within 50 ms).
void freeze_write_emulation_stack(RawFileWriter* w);
// "[...]" of eight such stacks taken 2 ms apart, or "[]" on the emulation
// thread.
void freeze_write_emulation_stack_samples(RawFileWriter* w);

// Files.
constexpr char FREEZE_HEARTBEAT_FILE[] = "psx_freeze_heartbeat.json";
// Writes one dump of kind for the sample; false when it was not written
// (another dump in progress, a name too long, a file that could not be
// created or written; nothing is left behind then).
bool freeze_write_dump(const FreezeSnapshot& snap, u32 kind);
// The dump-in-progress word: taken by every dump, so a dump asked for while
// another is written fails at once.
bool freeze_dump_begin(void);
void freeze_dump_end(void);
void freeze_files_reset(void);   // dump numbers start at 0 again (tests)
// Rewrites the heartbeat file from the ring, the gate and the sample. The
// file has one writer at a time: the tick skips a rewrite while the fatal
// path writes; the fatal path (wait) waits a moment for a tick's rewrite.
void freeze_write_heartbeat(const FreezeSnapshot& snap, const FreezeGate& gate, bool wait);

// Text shared by the files (appended to out, cut when it is full).
void freeze_format_ring_entry(TextOut* out, const HeartbeatSample& s);
void freeze_format_cpu_block(TextOut* out);
// The heartbeat's header keys, from "backend" to "fatal", each line ending
// in ",\n" but the last.
void freeze_format_heartbeat_header(TextOut* out, const FreezeSnapshot& snap, const FreezeGate& gate);
// The dump's header keys, from "backend" to "caps", ending in ",\n".
void freeze_format_dump_header(TextOut* out, const FreezeSnapshot& snap, u32 kind);

// Hot-pair table (tests).
void hot_pairs_reset(void);
