/*
 * Keeps one log of bus operations and moves a session from idle to recording, back to idle, then
 * to replaying it. lockstep_mode steers the read and write hooks (1 appends, 2 compares), while
 * the session field guards the begin and end calls. The log outlives the end of a recording, so it
 * can be replayed repeatedly until the next recording clears it.
 */
#include "core/cpu/lockstep.h"

#include <vector>

#include "core/abi/cpu_context.h"

i32 lockstep_suspend = 0;

namespace {
enum : i32 { SESSION_IDLE = 0, SESSION_RECORD = 1, SESSION_REPLAY = 2 };

struct Recorder {
    i32 session = SESSION_IDLE;
    std::vector<LockstepOp> ops;   // capacity LOCKSTEP_MAX_OPS once used
    i32 replay_index = 0;
    bool overflowed = false, unusable = false, interrupted = false, diverged = false, overran = false;
    i32 kind = LOCKSTEP_DIVERGE_NONE;
    u32 pc = 0, address = 0, expected = 0, actual = 0;
} s_rec;

// The mode words are globals, so they must be clear too, not just the session.
bool idle(void) { return s_rec.session == SESSION_IDLE && lockstep_mode == 0 && !lockstep_replay_active; }

// Operations past the limit are dropped, and the flag makes the truncated log refuse replay.
void append(u8 kind, u32 address, u8 width, u32 value) {
    if ((i32)s_rec.ops.size() >= LOCKSTEP_MAX_OPS) {
        s_rec.overflowed = true;
        return;
    }
    s_rec.ops.push_back(LockstepOp{kind, width, address, value});
}

// Keeps only the first mismatch, since later ones may just follow from it. `expected` takes the
// replay's side and `actual` the recorded one.
void diverge(i32 kind, u32 address, u32 expected, u32 actual) {
    if (s_rec.diverged) return;
    s_rec.diverged = true;
    s_rec.kind = kind;
    s_rec.address = address;
    s_rec.expected = expected;
    s_rec.actual = actual;
}

// The recorded operation the replay is at, or null past the end.
const LockstepOp* at_replay(void) {
    if (s_rec.replay_index >= (i32)s_rec.ops.size()) {
        // Running past the end is not a divergence: the kind stays as it was, and the overrun
        // shows only in the final result.
        s_rec.overran = true;
        return nullptr;
    }
    return &s_rec.ops[(size_t)s_rec.replay_index];
}
}  // namespace

bool cpu_lockstep_begin_record(void) {
    if (!idle()) return false;
    // Reserving the full limit once means appends never reallocate; clear() keeps the capacity.
    if (s_rec.ops.capacity() < (size_t)LOCKSTEP_MAX_OPS) s_rec.ops.reserve(LOCKSTEP_MAX_OPS);
    s_rec.ops.clear();
    s_rec.replay_index = 0;
    s_rec.overflowed = s_rec.unusable = s_rec.diverged = s_rec.overran = s_rec.interrupted = false;
    s_rec.kind = LOCKSTEP_DIVERGE_NONE;
    s_rec.session = SESSION_RECORD;
    lockstep_mode = 1;
    return true;
}

bool cpu_lockstep_end_record(i32* op_count_out, i32* interrupted_out) {
    if (s_rec.session != SESSION_RECORD) return false;
    lockstep_mode = 0;
    s_rec.session = SESSION_IDLE;
    if (op_count_out) *op_count_out = (i32)s_rec.ops.size();
    if (interrupted_out) *interrupted_out = s_rec.interrupted ? 1 : 0;
    return !s_rec.overflowed && !s_rec.unusable;
}

bool cpu_lockstep_begin_replay(void) {
    if (!idle() || s_rec.overflowed || s_rec.unusable) return false;
    s_rec.replay_index = 0;
    s_rec.diverged = s_rec.overran = false;
    s_rec.kind = LOCKSTEP_DIVERGE_NONE;
    s_rec.pc = s_rec.address = s_rec.expected = s_rec.actual = 0;
    s_rec.session = SESSION_REPLAY;
    lockstep_replay_active = 1;
    lockstep_mode = 2;
    return true;
}

bool cpu_lockstep_end_replay(i32* replayed, i32* kind, i32* pc, i32* address, i32* expected, i32* actual) {
    if (s_rec.session != SESSION_REPLAY) return false;
    lockstep_mode = 0;
    lockstep_replay_active = 0;
    s_rec.session = SESSION_IDLE;
    if (replayed) *replayed = s_rec.replay_index;
    if (kind) *kind = s_rec.kind;
    if (pc) *pc = (i32)s_rec.pc;
    if (address) *address = (i32)s_rec.address;
    if (expected) *expected = (i32)s_rec.expected;
    if (actual) *actual = (i32)s_rec.actual;
    // The index test catches a replay that stops early: with 10 operations recorded and 8
    // replayed, nothing diverged, yet the result is false.
    return s_rec.replay_index == (i32)s_rec.ops.size() && !s_rec.overran && !s_rec.diverged;
}

void cpu_lockstep_abort(void) {
    lockstep_mode = 0;
    lockstep_replay_active = 0;
    s_rec.session = SESSION_IDLE;
    s_rec.interrupted = false;
}

i32 cpu_lockstep_device_op_count(void) {
    i32 n = 0;
    for (const LockstepOp& op : s_rec.ops) {
        const u32 p = op.address & 0x1FFFFFFFu;
        // Without the upper bound, 0xC0000000 would mask to 0 and count as RAM. 0x80001000 masks
        // to 0x1000 and is RAM; 0x1F801070 matches no range and is counted.
        const bool memory = op.address < 0xC0000000u &&
                            (p < 0x800000u || (p & 0x1FFFFC00u) == 0x1F800000u || (p & 0x1FF80000u) == 0x1FC00000u);
        if (!memory) ++n;
    }
    return n;
}

u32 cpu_lockstep_on_read(u32 address, u8 width, u32 value) {
    if (lockstep_mode == 1) {
        append(0, address, width, value);
        return value;
    }
    if (lockstep_mode != 2) return value;
    const LockstepOp* op = at_replay();
    if (!op) return 0;
    if (op->kind == 0 && op->width == width && op->address == address) {
        s_rec.replay_index++;
        return op->value;
    }
    // The index stays put on a mismatch, so the next access is compared with the same recorded
    // operation.
    diverge(LOCKSTEP_DIVERGE_READ, address, address, op->address);
    return 0;
}

void cpu_lockstep_on_write(u32 address, u8 width, u32 value) {
    if (lockstep_mode == 1) {
        append(1, address, width, value);
        return;
    }
    if (lockstep_mode != 2) return;
    const LockstepOp* op = at_replay();
    if (!op) return;
    if (op->kind == 1 && op->width == width && op->address == address) {
        // Address and width matched, so the operation is consumed even if the value differs, which
        // keeps later operations aligned.
        s_rec.replay_index++;
        if (op->value != value) diverge(LOCKSTEP_DIVERGE_WRITE_VALUE, address, value, op->value);
        return;
    }
    diverge(LOCKSTEP_DIVERGE_WRITE, address, address, op->address);
}

void cpu_lockstep_mark_unusable(void) {
    if (s_rec.session == SESSION_RECORD) s_rec.unusable = true;
}

// Unlike the unusable mark, this does not block a replay; it is only reported when recording ends.
void cpu_lockstep_note_interrupt(void) {
    if (s_rec.session == SESSION_RECORD) s_rec.interrupted = true;
}
