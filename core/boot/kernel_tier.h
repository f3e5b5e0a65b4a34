// BIOS service shortcuts, taken in the BIOS dispatch loop before the
// translated BIOS runs: the event fast path performs the kernel's event
// services (B0 functions 7, 8, 9, 11, 12, 13) on the kernel's own event
// table in guest RAM with fixed cycle costs, and the boot skip makes the
// first call of the BIOS shell return at once (no intro). Each works only
// when the active backend supplies its anchor: the DeliverEvent return
// address for the fast path, the shell entry for the boot skip.
#pragma once
#include "platform/types.h"

struct CpuContext;

// Decided at start-up (backend activation calls it with false, false):
// the fast path is on when asked and the backend has a DeliverEvent
// anchor, the boot skip when asked and it has a shell entry. Clears the
// boot skip's one-shot latch; installs the loop's callback when either is
// on, else removes it.
void kernel_configure_hle(bool event_requested, bool boot_skip_requested);
// "HLE (LLE fallback)" with the fast path on, else "LLE (recompiled BIOS)".
const char* kernel_mode_name(void);
bool kernel_boot_skip_enabled(void);
// The boot skip is on and the boot point not reached yet (the host runs
// such frames accelerated).
bool kernel_boot_skip_pending(void);
// The BIOS loop's callback, by physical address; nonzero when it performed
// the call (the loop then continues at ra).
i32 kernel_hle_callback(CpuContext* ctx, u32 physical_address);
