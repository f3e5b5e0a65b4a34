/*
 * Fills one fresh table from four parts of the tier, leaving entries that no part sets at their
 * defaults, then installs it.
 */
#include "native_tier/native_port_install.h"

#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_port.h"
#include "native_tier/capture/capture_port.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/lookup/covering_lookup.h"

void native_tier_install_port(void) {
    NativeTierPort port{};
    candidates_fill_port(&port);
    capture_fill_port(&port);
    native_exec_fill_port(&port);
    lookup_fill_port(&port);
    native_install_port(&port);
}
