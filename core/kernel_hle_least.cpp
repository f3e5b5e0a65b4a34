// Least form until the BIOS service tiers exist: no tier is ever active and
// the BIOS loop's event callback stays unset.
#include "core/kernel_hle.h"

void kernel_configure_hle(bool, bool) {}
