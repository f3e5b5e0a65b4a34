// Interrupt controller: I_STAT, I_MASK and the cause bit.
#include "core/time/irq.h"

#include <algorithm>

#include "core/time/clock.h"
#include "core/time/vblank.h"
#include "diag/trace.h"
#include "platform/le_bytes.h"

namespace {
u32* s_cause;      // the context's cause register; null until registered
void (*s_mask_observer)(u32 old_mask, u32 new_mask);

}  // namespace

void irq_update_cause(void) {
    if (!s_cause) return;
    if (irq_stat & irq_mask & IRQ_LINES_MASK)
        *s_cause |= CAUSE_IP2;
    else
        *s_cause &= ~CAUSE_IP2;
}

void irq_raise(u32 line, u32 detail) {
    irq_stat |= 1u << (line & 31);
    irq_update_cause();
    trace_devtrace_append(line & 31, detail);
}

void irq_set_cause_ref(u32* cause) {
    s_cause = cause;
    irq_update_cause();
}

void irq_acknowledge(u32 value) {
    // Zeros acknowledge; bits above line 10 stay.
    irq_stat &= value | ~IRQ_LINES_MASK;
    irq_update_cause();
}

void irq_write_mask(u32 value, u32 lane_mask, u32 width) {
    (void)width;
    const u32 old = irq_mask;
    irq_mask = (old ^ (lane_mask & (value ^ old))) & IRQ_LINES_MASK;
    if (s_mask_observer) s_mask_observer(old, irq_mask);
    irq_update_cause();
}

void irq_reset(void) {
    irq_stat = 0;
    irq_mask = 0;
    irq_update_cause();
    vblank_reset();
}

void irq_set_mask_observer(void (*observer)(u32 old_mask, u32 new_mask)) { s_mask_observer = observer; }

u32 irq_cycles_to_next_interrupt(void) { return clock_cycles_to_next_interrupt(irq_mask); }

u32 irq_state_size(void) { return IRQ_STATE_SIZE; }

// Layout: 0 I_STAT | 4 I_MASK | 8 VBlank elapsed cycles (u32 LE each).
void irq_save_state(u8* out) {
    le_put_u32(out + 0, irq_stat);
    le_put_u32(out + 4, irq_mask);
    le_put_u32(out + 8, clock_get_vblank_elapsed());
}

bool irq_load_state(const u8* in, u32 size) {
    if (size != IRQ_STATE_SIZE && size != 8) return false;
    irq_stat = le_get_u32(in + 0);
    irq_mask = le_get_u32(in + 4) & IRQ_LINES_MASK;
    clock_set_vblank_elapsed(size == IRQ_STATE_SIZE ? le_get_u32(in + 8) : 0);
    irq_update_cause();
    return true;
}
