// Least form of the BIOS service tier until the kernel services land: the
// decision is kept and reported; nothing acts on it yet.
#include "core/boot/kernel_tier.h"

#include "core/abi/bios_backend.h"
#include "core/dispatch/boot_point.h"

static bool s_kernel_calls = false;
static bool s_boot_skip = false;

void kernel_configure_hle(bool kernel_calls, bool boot_skip) {
    const BiosBackend* b = backend_active();
    const BiosBackendInfo* info = b ? b->info : nullptr;
    s_kernel_calls = kernel_calls && info && info->deliver_event_ret != 0;
    s_boot_skip = boot_skip && info && info->shell_entry != 0;
}

const char* kernel_mode_name(void) { return s_kernel_calls ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)"; }
bool kernel_journal_enabled(void) { return s_boot_skip; }
bool kernel_journal_active(void) { return s_boot_skip && !cpu_boot_point_reached(); }
