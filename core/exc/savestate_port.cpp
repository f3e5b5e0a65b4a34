/*
 * Forwards the machine core's save-state, self-check and netplay calls through one table of
 * function pointers. Each forwarder tests its own entry first, so a null entry does nothing or
 * answers false or zero, and calls are valid before a port is installed.
 */
#include "core/exc/savestate_port.h"

namespace {
SaveStatePort s_port;
}  // namespace

// The table is copied, so the caller's struct need not outlive the call; null puts back an empty
// table.
void savestate_install_port(const SaveStatePort* port) { s_port = port ? *port : SaveStatePort{}; }

void savestate_service_requests(CpuContext* ctx, u32 resume_pc) {
    if (s_port.service_requests) s_port.service_requests(ctx, resume_pc);
}
void rollback_selfcheck_safe_point(CpuContext* ctx, u32 resume_pc) {
    if (s_port.selfcheck_safe_point) s_port.selfcheck_safe_point(ctx, resume_pc);
}
bool rollback_take_pending_resume(CpuContext* ctx, u32* pc) {
    return s_port.take_pending_resume && s_port.take_pending_resume(ctx, pc);
}
bool rollback_selfcheck_is_enabled(void) { return s_port.selfcheck_is_enabled && s_port.selfcheck_is_enabled(); }
int netplay_is_active() { return s_port.netplay_is_active ? s_port.netplay_is_active() : 0; }
bool rollback_selfcheck_is_busy(void) { return s_port.selfcheck_is_busy && s_port.selfcheck_is_busy(); }
bool netplay_is_resimulating(void) { return s_port.netplay_is_resimulating && s_port.netplay_is_resimulating(); }
