// The choice of the BIOS service tiers start-up switches on before the
// guest runs: the kernel-call tier (BIOS kernel calls served on the host)
// and the boot skip (past the BIOS intro straight to the game). Each needs
// its anchor in the active BIOS backend. A pure decision: start-up prints
// the warnings for the "unavailable" flags and configures the two "on".
#pragma once
#include "platform/types.h"

// Each flag: 0 no, anything else yes.
struct BiosTierRequest {
    u32 hle_wanted;                  // the kernel-call tier is asked for
    u32 keep_intro;                  // keep the intro although the tier is on
    u32 boot_skip_wanted;            // the boot skip is asked for on its own
    u32 backend_has_kernel_anchor;   // the DeliverEvent anchor the tier needs
    u32 backend_has_shell_anchor;    // the shell entry anchor the skip needs
    u32 entry_known;                 // the game's entry word is not 0
};

struct BiosTierChoice {
    u32 hle_on;
    u32 boot_skip_on;
    u32 hle_unavailable;         // asked for, but the backend lacks the kernel anchor
    u32 boot_skip_unavailable;   // asked for with an entry, but no shell anchor
};

// Fills *out from *in (both required) and returns out.
BiosTierChoice* bios_choose_service_tiers(BiosTierChoice* out, const BiosTierRequest* in);
