/*
 * Holds the runtime's single state record and the operations that reset it, record a failure in it
 * and answer questions about the committed plan. The status message is kept apart from the record,
 * so dropping a plan does not clear it.
 */
#include "mod_runtime/launch/modrt_state.h"

#include "mod_runtime/modrt_launch.h"

namespace {
// The netplay session front's plan text; only it writes it.
std::string& status_message() {
    static std::string text;
    return text;
}
}  // namespace

ModRuntimeState& modrt_state() {
    static ModRuntimeState state;
    return state;
}

// Leaves the manager, the game identity and the stock disc path as they are. The indexes must go
// together with the plan, because they hold positions in its lists.
void modrt_drop_plan(ModRuntimeState& s) {
    modrt_clear_hook_tables();
    s.active_plan = CorvaneV4::ModPlan();
    s.last_plan = CorvaneV4::ModPlan();
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    s.error_text.clear();
    s.derived_disc_path.clear();
    s.ram_plan_status = RamPlanStatus::pending;
    s.disc_guard_failed = false;
    s.own_view_only = false;
}

// `text` is taken by value, so a caller may pass s.error_text itself. Returning false lets callers
// fail in one statement.
bool modrt_fail(ModRuntimeState& s, std::string text, std::string* error_out) {
    s.error_text = std::move(text);
    if (error_out) *error_out = s.error_text;
    return false;
}

std::string modrt_get_derived_disc_path() { return modrt_state().derived_disc_path; }

bool modrt_has_input_plugin() {
    const ModRuntimeState& s = modrt_state();
    if (!s.own_view_only || !s.active_plan.active) return false;
    for (const CorvaneV4::ActivePlugin& p : s.active_plan.plugins)
        if (p.input) return true;
    return false;
}

bool modrt_has_active_plugins() {
    const ModRuntimeState& s = modrt_state();
    return s.active_plan.active && s.own_view_only && !s.active_plan.plugins.empty();
}

void modrt_set_status_message(const std::string& text) { status_message() = text; }
// The pointer refers to the stored string and may dangle after the next modrt_set_status_message.
const char* modrt_get_status_message() { return status_message().c_str(); }
