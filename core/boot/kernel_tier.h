// BIOS service tier: whether kernel calls take the host's fast path and
// whether boot skips the BIOS intro, decided once at start-up.
#pragma once

// The kernel-call tier is on when asked and the active backend has a
// DeliverEvent anchor; the boot skip when asked and it has a shell entry.
void kernel_configure_hle(bool kernel_calls, bool boot_skip);
// "HLE (LLE fallback)" with the kernel-call tier on, else "LLE (recompiled BIOS)".
const char* kernel_mode_name(void);
// True when the boot skip is active.
bool kernel_journal_enabled(void);
// True while the BIOS call journal records: it is enabled and the boot
// point is not reached yet. The host runs such frames accelerated.
bool kernel_journal_active(void);
