#include "core/time/clock_scale.h"

#include "core/abi/cpu_context.h"
#include "core/dispatch/modrt_port.h"

namespace {
constexpr u32 RATIO_ONE = 0x10000;
constexpr u32 MAX_DIVISOR = 64;
constexpr u32 MAX_CONDITIONS = 8;

struct Condition {
    u32 address, size, mask, expected;   // physical address; expected = value & mask
};
struct ScaleState {
    u32 configured = 1;
    u32 effective = 1;
    bool needs_enable = false;
    bool enabled = false;
    Condition conditions[MAX_CONDITIONS];
    u32 condition_count = 0;
    bool verdict = false;
    ClockConditionReader reader = nullptr;
    u32 horizon[48];
    u32 horizon_count = 0;
    u32 extra_horizon[48];
    u32 extra_horizon_count = 0;
} s_scale;

// The ratio of a divisor: 65,536 / n rounded to nearest.
u32 ratio_of(u32 n) {
    if (n <= 1) return RATIO_ONE;
    if (n > MAX_DIVISOR) n = MAX_DIVISOR;
    return (n / 2 + RATIO_ONE) / n;
}

void put_effective(u32 effective) {
    if (effective == s_scale.effective) return;
    s_scale.effective = effective;
    clock_ratio = ratio_of(effective);
    clock_ratio_carry = 0;
}

void recompute(void) {
    u32 effective = s_scale.configured;
    if (s_scale.needs_enable && !s_scale.enabled) effective = 1;
    else if (s_scale.condition_count > 0 && !s_scale.verdict) effective = 1;
    put_effective(effective);
}

u32 get_le(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }
void put_le(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}
}  // namespace

void clock_set_divisor(u32 n) {
    s_scale.configured = n == 0 ? 1 : n > MAX_DIVISOR ? MAX_DIVISOR : n;
    recompute();
}
u32 clock_get_divisor(void) { return s_scale.configured; }
u32 clock_get_effective_divisor(void) { return s_scale.effective; }

void clock_set_divisor_needs_enable(bool on) {
    s_scale.needs_enable = on;
    recompute();
}

void clock_set_divisor_enabled(bool on) {
    if (modrt_services_refused()) return;
    s_scale.enabled = on;
    recompute();
}

void clock_clear_divisor_conditions(void) {
    s_scale.condition_count = 0;
    s_scale.verdict = false;
    recompute();
}

bool clock_add_divisor_condition(u32 address, u32 size, u32 value, u32 mask) {
    if (s_scale.condition_count >= MAX_CONDITIONS) return false;
    if (size != 1 && size != 2 && size != 4) return false;
    const u32 physical = address & 0x1FFFFFFFu;
    if ((physical & (size - 1)) != 0 || physical >= 0x800000u) return false;
    const u32 m = size == 4 ? mask : mask & ((1u << (8 * size)) - 1);
    s_scale.conditions[s_scale.condition_count++] = Condition{physical, size, m, value & m};
    s_scale.verdict = false;
    put_effective(1);   // until the next evaluation finds them all true
    return true;
}

void clock_set_condition_reader(ClockConditionReader reader) { s_scale.reader = reader; }

void clock_evaluate_divisor_gate(void) {
    if (s_scale.condition_count == 0 || !s_scale.reader) return;
    bool holds = true;
    for (u32 i = 0; i < s_scale.condition_count && holds; ++i) {
        const Condition& c = s_scale.conditions[i];
        holds = (s_scale.reader(c.address, c.size) & c.mask) == c.expected;
    }
    if (holds == s_scale.verdict) return;
    s_scale.verdict = holds;
    recompute();
}

void clock_save_divisor_state(u32 out[3]) {
    out[0] = clock_ratio_carry;
    out[1] = s_scale.enabled ? 1 : 0;
    out[2] = s_scale.verdict ? 1 : 0;
}

void clock_load_divisor_state(const u32 in[3]) {
    s_scale.enabled = in[1] != 0;
    s_scale.verdict = in[2] != 0;
    recompute();
    clock_ratio_carry = clock_ratio != RATIO_ONE ? (in[0] & 0xFFFF) : 0;
}

u32 clock_divisor_chunk_size(void) { return CLOCK_DIVISOR_CHUNK_SIZE; }

void clock_save_divisor_chunk(u8* out) {
    u32 w[3];
    clock_save_divisor_state(w);
    for (u32 i = 0; i < 3; ++i) put_le(out + 4 * i, w[i]);
}

bool clock_load_divisor_chunk(const u8* in, u32 size) {
    if (size != CLOCK_DIVISOR_CHUNK_SIZE) return false;
    const u32 w[3] = {get_le(in), get_le(in + 4), get_le(in + 8)};
    clock_load_divisor_state(w);
    return true;
}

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
