/* Threads: 192-byte blocks in the table the table of tables names; a
   handle is 0xFF000000 | index. The switch itself is the runtime's
   (change_thread in vectors.S). */
#include "kernel.h"

/* The status register a new thread starts with: 0x401 (interrupts on) in
   the pushed form the block keeps. */
#define NEW_THREAD_SR 0x404u

u32 open_thread(u32 pc, u32 sp, u32 gp) {
    Tcb* t = tcb_table();
    for (u32 i = 0; i < g_kernel.tcb_count; ++i, ++t) {
        if (t->status == TCB_USED) continue;
        t->status = TCB_USED;
        t->epc = pc;
        t->regs[TCB_REG(29)] = sp;
        t->regs[TCB_REG(30)] = sp;
        t->regs[TCB_REG(28)] = gp;
        /* A thread function that returns leaves for 0, which hands control
           back to the thread that switched to it. */
        t->regs[TCB_REG(31)] = 0;
        t->sr = NEW_THREAD_SR;
        return THREAD_HANDLE(i);
    }
    return 0xFFFFFFFFu;
}

u32 close_thread(u32 handle) {
    const u32 i = handle & 0xFFFF;
    if (i >= g_kernel.tcb_count) return 0;
    tcb_table()[i].status = TCB_FREE;
    return 1;
}

u32 free_tcb_slot(void) {
    Tcb* t = tcb_table();
    for (u32 i = 0; i < g_kernel.tcb_count; ++i)
        if (t[i].status != TCB_USED) return i;
    return 0xFFFFFFFFu;
}

void set_default_exit(void) { g_kernel.custom_exit = NULL; }

void set_custom_exit(JumpBuffer* buffer) { g_kernel.custom_exit = buffer; }
