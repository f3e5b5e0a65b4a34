// BIOS service tiers the runtime can answer itself (event services, the
// shell's boot skip): the part the backend registry configures.
#pragma once

// Switches the tiers for the active backend (each needs its anchor).
void kernel_configure_hle(bool event_requested, bool boot_skip_requested);
