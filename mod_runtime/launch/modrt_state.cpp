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
const char* modrt_get_status_message() { return status_message().c_str(); }
