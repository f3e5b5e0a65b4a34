/*
 * Samples what the guest is executing whenever the event clock calls the installed hook.
 * Configuring hands the clock the sampler, which fills the next ring slot from dispatch, exception
 * and native-tier state. The running count tells readers which sequence numbers the ring still
 * holds.
 */
#include "app/diag/guest_profiler.h"

#include "app/diag/trace_rings.h"
#include "app/diag/trace_settings.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/clock.h"
#include "native_tier/native_diag.h"

namespace {
GcpSample s_ring[GCP_RING];
u64 s_count;
u32 s_period;
}  // namespace

u32 trace_gcp_configure(void) {
    s_period = trace_setting_uint("PSX_GCP_PERIOD", GCP_DEFAULT_PERIOD);
    clock_set_periodic_hook(s_period, trace_gcp_sample);
    return s_period;
}

void trace_gcp_sample(u64 now, u32 weight) {
    const u64 seq = s_count;
    s_count = seq + 1;
    GcpSample& s = s_ring[seq % GCP_RING];
    s.cycle = now;
    s.frame = clock_get_frame_count();
    // Translated BIOS functions publish their physical address, game
    // functions their KSEG0 one.
    s.fn = current_function_pc & 0x1FFFFFFFu;
    s.ra = trace_registered_ra();
    s.native = native_profiler_in_progress_pc();
    // Unmasked, so the segment bits stay: 0x80012340 here is 0x00012340 in fn.
    s.disp = current_function_pc;
    s.weight = weight;
    s.phase = (u8)cpu_get_exec_tier();
    s.flags = exc_handler_active() ? 1 : 0;
}

u32 trace_gcp_period(void) { return s_period; }
u64 trace_gcp_count(void) { return s_count; }
// Once sample 524,288 is stored, asking for 0 returns that one.
GcpSample trace_gcp_get(u64 seq) { return s_ring[seq % GCP_RING]; }
