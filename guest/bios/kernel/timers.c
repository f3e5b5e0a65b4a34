/* Root counters (B:02-06): counters 0-2 are the timers; counter 3 is the
   VBlank, whose interrupt these functions switch but which has no
   registers. */
#include "kernel.h"

static u32 counter_line(u32 t) { return t == 3 ? IRQ_VBLANK : IRQ_TIMER0 + t; }

/* Mode: reset at the target and repeat; flags bit 4 selects the timer's
   second clock source, bit 0 clear the first, bit 12 interrupts at the
   target. */
u32 timer_init(u32 t, u32 reload, u32 flags) {
    t &= 0xFFFF;
    if (t > 2) return 0;
    REG16(TIMER_MODE(t)) = 0;
    REG16(TIMER_TARGET(t)) = (u16)reload;
    u32 mode = (flags & 0x10) ? 0x49 : 0x48;
    if (!(flags & 1)) mode |= 0x100;
    if (flags & 0x1000) mode |= 0x10;
    REG16(TIMER_MODE(t)) = (u16)mode;
    return 1;
}

u32 timer_get(u32 t) {
    t &= 0xFFFF;
    return t <= 2 ? REG16(TIMER_COUNT(t)) : 0;
}

u32 timer_irq_on(u32 t) {
    t &= 0xFFFF;
    if (t > 3) return 0;
    REG32(I_MASK) |= 1u << counter_line(t);
    return 1;
}

u32 timer_irq_off(u32 t) {
    t &= 0xFFFF;
    if (t > 3) return 0;
    REG32(I_MASK) &= ~(1u << counter_line(t));
    return 1;
}

u32 timer_restart(u32 t) {
    t &= 0xFFFF;
    if (t > 2) return 0;
    REG16(TIMER_COUNT(t)) = 0;
    return 1;
}
