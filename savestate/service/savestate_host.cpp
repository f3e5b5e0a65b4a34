/*
 * Holds the host callbacks that save-state code reaches through savestate_host(), replacing null
 * entries with do-nothing defaults so callers need no null check.
 */
#include "savestate/savestate_host.h"

namespace {
i32 no_result(bool, i32, bool) { return 0; }
void no_refusal(bool, i32, const char*) {}
void nothing(void) {}

const SaveStateHostOps k_defaults = {no_result, no_refusal, nothing, nothing};
SaveStateHostOps s_ops = k_defaults;
}  // namespace

void savestate_install_host(const SaveStateHostOps* ops) {
    // The table is copied, so the caller's struct need not outlive this call.
    s_ops = ops ? *ops : k_defaults;
    if (!s_ops.notice_result) s_ops.notice_result = k_defaults.notice_result;
    if (!s_ops.notice_refused) s_ops.notice_refused = k_defaults.notice_refused;
    if (!s_ops.after_load) s_ops.after_load = k_defaults.after_load;
    if (!s_ops.after_selfcheck_restore) s_ops.after_selfcheck_restore = k_defaults.after_selfcheck_restore;
}

const SaveStateHostOps& savestate_host(void) { return s_ops; }
