// Least form of the interrupt controller until its own module lands: the
// register rules only, no device events behind them.
#include "core/irq.h"

namespace {
u32* s_cause = nullptr;
constexpr u32 k_cause_irq = 1u << 10;
constexpr u32 k_lines = 0x7FF;
}  // namespace

void irq_update_cause(void) {
    if (!s_cause) return;
    if (irq_stat & irq_mask & k_lines) *s_cause |= k_cause_irq;
    else *s_cause &= ~k_cause_irq;
}

void irq_set_cause_ref(u32* cause) {
    s_cause = cause;
    irq_update_cause();
}

void irq_raise(u32 line, u32 detail) {
    (void)detail;
    irq_stat |= 1u << (line & 31);
    irq_update_cause();
}

void irq_acknowledge(u32 value) {
    irq_stat &= value | ~k_lines;
    irq_update_cause();
}

void irq_write_mask(u32 value, u32 lane_mask, u32 width) {
    (void)width;
    u32 old = irq_mask;
    irq_mask = (old ^ (lane_mask & (value ^ old))) & k_lines;
    irq_update_cause();
}

u32 irq_cycles_to_next_interrupt(void) { return 0xFFFFFFFFu; }
