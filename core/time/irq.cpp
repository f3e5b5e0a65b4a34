// Interrupt controller: I_STAT, I_MASK and the cause bit.
#include "core/time/irq.h"

#include <algorithm>

#include "diag/trace.h"
#include "core/time/vblank.h"
#include "devices/dma.h"
#include "devices/timers.h"
#include "disc_audio/cdrom.h"
#include "input/sio.h"

namespace {
u32* s_cause;      // the context's cause register; null until registered

void put_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
u32 get_u32(const u8* p) { return p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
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
    sio_trace_irq7_write(old, irq_mask);
    irq_update_cause();
}

void irq_reset(void) {
    irq_stat = 0;
    irq_mask = 0;
    irq_update_cause();
    vblank_reset();
}

u32 irq_cycles_to_next_interrupt(void) {
    const u32 mask = irq_mask;
    u32 next = (mask & (1u << IRQ_VBLANK)) ? clock_cycles_to_vblank() : 0xFFFFFFFFu;
    next = std::min(next, timer_cycles_to_event(mask));
    next = std::min(next, cdrom_cycles_to_next_event(mask));
    next = std::min(next, dma_cycles_to_event(mask));
    next = std::min(next, sio_cycles_to_next_event(mask));
    return next;
}

// Layout: 0 I_STAT | 4 I_MASK | 8 VBlank elapsed cycles (u32 LE each).
void irq_save_state(u8* out) {
    put_u32(out + 0, irq_stat);
    put_u32(out + 4, irq_mask);
    put_u32(out + 8, clock_get_vblank_elapsed());
}

bool irq_load_state(const u8* in, u32 size) {
    if (size != IRQ_STATE_SIZE && size != 8) return false;
    irq_stat = get_u32(in + 0);
    irq_mask = get_u32(in + 4) & IRQ_LINES_MASK;
    clock_set_vblank_elapsed(size == IRQ_STATE_SIZE ? get_u32(in + 8) : 0);
    irq_update_cause();
    return true;
}
