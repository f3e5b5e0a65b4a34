/* Interrupts: the walk over the four chains, the chain functions, and the
   kernel's own chain elements (root counters and VBlank at priority 1, the
   default handler at priority 3, the CD-ROM drive and system calls at
   priority 0). */
#include "kernel.h"

static u32 pending_lines(void) { return REG32(I_STAT) & REG32(I_MASK); }

static void acknowledge(u32 line) { REG32(I_STAT) = ~(1u << line); }

/* Timers 0-2 and the VBlank (counter 3): acknowledge as ChangeClearRCnt
   says, then deliver the counter's event. */
static u32 counter_interrupt(u32 counter) {
    const u32 line = counter == 3 ? IRQ_VBLANK : IRQ_TIMER0 + counter;
    if (!(pending_lines() & (1u << line))) return 0;
    if (g_kernel.rcnt_clear[counter]) acknowledge(line);
    deliver_event(EVCLASS_RCNT(counter), EVSPEC_INTERRUPT);
    return 0;
}

static u32 timer0_interrupt(void) { return counter_interrupt(0); }
static u32 timer1_interrupt(void) { return counter_interrupt(1); }
static u32 timer2_interrupt(void) { return counter_interrupt(2); }
static u32 vblank_interrupt(void) { return counter_interrupt(3); }

/* Every pending line's event; acknowledged only where SetIrqAutoAck asked. */
static u32 default_interrupt(void) {
    const u32 lines = pending_lines();
    for (u32 n = 0; n < IRQ_LINES; ++n) {
        if (!(lines & (1u << n))) continue;
        deliver_event(EVCLASS_IRQ(n), EVSPEC_DEFAULT);
        if (g_kernel.irq_auto_ack[n]) acknowledge(n);
    }
    return 0;
}

/* System calls are answered before the walk: this element only keeps the
   chain's shape. */
static u32 syscall_interrupt(void) { return 0; }

/* The CD-ROM drive's interrupt, for programs that unmask it and wait for
   the drive's events: the drive is acknowledged first (a handler that
   sends the next command must not see its answer acknowledged too), then
   the event of the interrupt's kind goes out. The BIOS's own driver polls
   with the line masked and never comes here. */
static u32 cdrom_interrupt(void) {
    static const u16 specs[8] = {0, EVSPEC_CD_DATA_READY, EVSPEC_CD_COMPLETE, EVSPEC_CD_ACKNOWLEDGE,
                                 EVSPEC_CD_DATA_END, EVSPEC_CD_ERROR, 0, 0};
    if (!(g_kernel.walk_lines & (1u << IRQ_CDROM))) return 0;
    const u32 index = REG8(CD_INDEX) & 3;
    REG8(CD_INDEX) = 1;
    const u32 kind = REG8(CD_PORT3) & 7;
    if (kind) REG8(CD_PORT3) = 0x1F;
    REG8(CD_INDEX) = (u8)index;
    acknowledge(IRQ_CDROM);
    if (specs[kind]) deliver_event(EVCLASS_CDROM, specs[kind]);
    return 0;
}

Excb g_timer_elements[4] = {
    {0, 0, timer0_interrupt, 0},
    {0, 0, timer1_interrupt, 0},
    {0, 0, timer2_interrupt, 0},
    {0, 0, vblank_interrupt, 0},
};
Excb g_default_element = {0, 0, default_interrupt, 0};
Excb g_syscall_element = {0, 0, syscall_interrupt, 0};
Excb g_cdrom_element = {0, 0, cdrom_interrupt, 0};

void irq_walk(void) {
    g_kernel.walk_lines = pending_lines();
    ChainHead* heads = chain_table();
    for (u32 p = 0; p < CHAIN_COUNT; ++p) {
        Excb* e = heads[p].first;
        while (e) {
            Excb* next = e->next;   /* a handler may take itself off the chain */
            if (e->func1) {
                const u32 v = e->func1();
                if (v && e->func2) e->func2(v);
            }
            e = next;
        }
    }
}

u32 sys_enq_int_rp(u32 priority, Excb* element) {
    if (priority >= CHAIN_COUNT || !element) return 0;
    ChainHead* head = &chain_table()[priority];
    element->next = head->first;
    head->first = element;
    return 1;
}

u32 sys_deq_int_rp(u32 priority, Excb* element) {
    if (priority >= CHAIN_COUNT || !element) return 0;
    Excb** link = &chain_table()[priority].first;
    while (*link) {
        if (*link == element) {
            *link = element->next;
            return 1;
        }
        link = &(*link)->next;
    }
    return 0;
}

u32 change_clear_rcnt(u32 t, u32 flag) {
    if (t > 3) return 0;
    const u32 old = g_kernel.rcnt_clear[t];
    g_kernel.rcnt_clear[t] = flag;
    return old;
}

u32 set_irq_auto_ack(u32 irq, u32 flag) {
    if (irq >= IRQ_LINES) return 0;
    const u32 old = g_kernel.irq_auto_ack[irq];
    g_kernel.irq_auto_ack[irq] = flag;
    return old;
}

/* System calls that reach the kernel: the runtime answers 1-3 itself, so
   these come only from programs that call the exception vector directly.
   The block's EPC moves past the SYSCALL. */
void syscall_exception(void) {
    Tcb* t = pcb()->current;
    t->epc += 4;
    switch (t->regs[TCB_REG(4)]) {
    case 1:
        t->regs[TCB_REG(2)] = (t->sr >> 2) & 1;
        t->sr &= ~0x404u;
        break;
    case 2:
        t->sr |= 0x404u;
        break;
    case 3:
        pcb()->current = (Tcb*)t->regs[TCB_REG(5)];
        break;
    default:
        deliver_event(EVCLASS_EXCEPTION, EVSPEC_SYSCALL);
        break;
    }
}
