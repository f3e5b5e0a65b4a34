// Least form of the scheduler until guest threads exist: the guest runs on
// the calling thread by entering the active BIOS backend once.
#include "core/scheduler.h"

#include "core/bios_backend.h"
#include "platform/env.h"

static bool s_hle_default = true;

void sched_set_hle_scheduler_default(bool on) { s_hle_default = on; }

bool sched_use_hle_scheduler(void) {
    static int cached = -1;
    if (cached < 0) {
        std::string v;
        cached = env_get("PSX_HLE_SCHEDULER", &v) ? (!v.empty() && v[0] != '0') : s_hle_default;
    }
    return cached != 0;
}

void sched_run_loop(CpuContext* ctx) {
    const BiosBackend* b = backend_active();
    if (b && b->entry) b->entry(ctx, ctx->pc);
}
