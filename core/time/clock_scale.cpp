// Stand-in for the guest cycle scale until it exists: the configuration is
// kept, but instructions still charge their full cycles and no VSync wait
// is skipped.
#include "core/time/clock_scale.h"

namespace {
struct Condition {
    u32 address, size, value, mask;
};
struct ScaleConfig {
    u32 divisor = 1;
    bool needs_enable = false;
    bool enabled = false;
    Condition conditions[8];
    u32 condition_count = 0;
    ClockConditionReader reader = nullptr;
    u32 horizon[48];
    u32 horizon_count = 0;
    u32 extra_horizon[48];
    u32 extra_horizon_count = 0;
} s_scale;
}  // namespace

void clock_evaluate_divisor_gate(void) {}

void clock_set_divisor(u32 n) { s_scale.divisor = n == 0 ? 1 : n > 64 ? 64 : n; }
u32 clock_get_divisor(void) { return s_scale.divisor; }
void clock_set_divisor_needs_enable(bool on) { s_scale.needs_enable = on; }
void clock_set_divisor_enabled(bool on) { s_scale.enabled = on; }
void clock_clear_divisor_conditions(void) { s_scale.condition_count = 0; }

bool clock_add_divisor_condition(u32 address, u32 size, u32 value, u32 mask) {
    if (s_scale.condition_count >= 8) return false;
    s_scale.conditions[s_scale.condition_count++] = Condition{address, size, value, mask};
    return true;
}

void clock_set_condition_reader(ClockConditionReader reader) { s_scale.reader = reader; }

bool clock_add_horizon_site(u32 address) {
    if (s_scale.horizon_count >= 48) return false;
    s_scale.horizon[s_scale.horizon_count++] = address;
    return true;
}

bool clock_add_extra_horizon_site(u32 address) {
    if (s_scale.extra_horizon_count >= 48) return false;
    s_scale.extra_horizon[s_scale.extra_horizon_count++] = address;
    return true;
}
