/*
 * Connects the candidate table to the port by storing three function pointers in it; the local
 * wrapper drops the call-stack depth that the table's blacklisting function returns.
 */
#include "native_tier/cache/candidate_port.h"

#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_table.h"

namespace {
void blacklist_self_modified(u32 physical, u32 width) { native_candidates_blacklist_self_modified(physical, width); }
}  // namespace

void candidates_fill_port(NativeTierPort* port) {
    port->blacklist_self_modified = blacklist_self_modified;
    port->bump_write_generation = native_candidates_bump_write_generation;
    port->invalidate_all_candidates = native_candidates_invalidate_all;
}
