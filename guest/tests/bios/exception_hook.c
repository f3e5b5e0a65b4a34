/* A program's own entry 0x40 of the A0 table gets the exceptions the
   kernel does not resolve (here a misaligned load and store): it
   notes the cause, skips the instruction in the thread's block and
   returns, and the program goes on. */
#include "bios.h"

/* Addresses the compiler sees no object at: read through volatile copies. */
static u32* volatile s_pcb_at = (u32*)0x108;
static u32* volatile s_a0_table = (u32*)0x200;
static volatile u32 s_calls, s_causes[4];

static void on_unresolved(void) {
    u32* tcb = (u32*)*(u32*)*s_pcb_at;   /* the current thread's block */
    s_causes[s_calls++ & 3] = (tcb[152 / 4] >> 2) & 0x1F;
    tcb[136 / 4] += 4;                  /* EPC: past the instruction */
}

int main(void) {
    u32* a0 = s_a0_table;
    const u32 bios_entry = a0[0x40];
    a0[0x40] = (u32)on_unresolved;
    u32 value = 0x1234, odd = (u32)&s_calls + 1;
    __asm__ volatile("lw %0, 0(%1)" : "+r"(value) : "r"(odd));
    __asm__ volatile("sw %0, 0(%1)" : : "r"(value), "r"(odd + 1) : "memory");
    printf("hook ran %d times, causes %d %d, value %X\n", (int)s_calls, (int)s_causes[0], (int)s_causes[1], value);
    a0[0x40] = bios_entry;
    return 0;
}
