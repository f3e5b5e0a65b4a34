#include "savestate/bios_tiers.h"

BiosTierChoice* bios_choose_service_tiers(BiosTierChoice* out, const BiosTierRequest* in) {
    *out = BiosTierChoice{};
    if (in->hle_wanted) {
        if (in->backend_has_kernel_anchor) out->hle_on = 1;
        else out->hle_unavailable = 1;
    }
    // The skip rides on the tier unless the intro is kept, or is asked for
    // alone; without an entry word there is nothing to skip to.
    const bool skip_asked = (in->hle_wanted && !in->keep_intro) || in->boot_skip_wanted;
    if (!skip_asked || !in->entry_known) return out;
    if (in->backend_has_shell_anchor) out->boot_skip_on = 1;
    else out->boot_skip_unavailable = 1;
    return out;
}
