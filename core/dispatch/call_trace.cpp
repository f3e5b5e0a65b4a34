#include "core/dispatch/call_trace.h"

#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "platform/switches.h"

namespace {
// One ring slot: the record without its sequence number, which the slot's
// position and the count imply.
struct Slot {
    u32 frame, target, ra, a0, a1, a2, a3, s3, sp;
};
Slot* s_ring = nullptr;   // FNTRACE_RING slots, allocated on the first record
u64 s_seq = 0;
bool s_frozen = false;
int s_enabled = -1;        // -1 not yet read

bool enabled(void) {
    if (s_enabled < 0) s_enabled = runtime_switches.fntrace_all ? 1 : 0;
    return s_enabled != 0;
}
}  // namespace

void cpu_fntrace_note_entry(CpuContext* ctx, u32 pc) {
    const bool was_frozen = s_frozen;
    if ((pc & 0x1FFFFFC0u) == 0) s_frozen = true;
    if (was_frozen || !enabled()) return;
    if (!s_ring) {
        s_ring = (Slot*)std::calloc(FNTRACE_RING, sizeof(Slot));
        if (!s_ring) {   // no memory for the ring: the trace stays off
            s_enabled = 0;
            return;
        }
    }
    const u32* r = ctx->gpr;
    s_ring[s_seq & (FNTRACE_RING - 1)] =
        Slot{clock_get_frame_count(), pc, r[GPR_RA], r[GPR_A0], r[GPR_A1], r[GPR_A2], r[GPR_A3], r[19], r[GPR_SP]};
    s_seq++;
}

u64 cpu_fntrace_count(void) { return s_seq; }

bool cpu_fntrace_get(u64 seq, FnTraceRecord* out) {
    if (!s_ring || seq >= s_seq || s_seq - seq > FNTRACE_RING || !out) return false;
    const Slot& s = s_ring[seq & (FNTRACE_RING - 1)];
    *out = FnTraceRecord{seq, s.frame, s.target, s.ra, s.sp, s.a0, s.a1, s.a2, s.a3, s.s3};
    return true;
}

bool cpu_fntrace_frozen(void) { return s_frozen; }

void cpu_fntrace_reset(void) {
    std::free(s_ring);
    s_ring = nullptr;
    s_seq = 0;
    s_frozen = false;
    s_enabled = -1;
}
