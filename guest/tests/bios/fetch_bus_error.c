/* Code fetched from the scratchpad or from the I/O ports raises an
   instruction bus error (cause 6) with EPC at the address jumped to. The
   program's own entry 0x40 of the A0 table gets it, notes the cause and
   EPC and resumes at the caller's return address, and the program goes
   on. The scratchpad holds "jr ra" first, so a fetch that raised nothing
   would return at once without the hook. */
#include "bios.h"

static u32* volatile s_pcb_at = (u32*)0x108;
static u32* volatile s_a0_table = (u32*)0x200;
static volatile u32 s_calls, s_causes[4], s_epcs[4];

static void on_unresolved(void) {
    u32* tcb = (u32*)*(u32*)*s_pcb_at;   /* the current thread's block */
    s_causes[s_calls & 3] = (tcb[152 / 4] >> 2) & 0x1F;
    s_epcs[s_calls & 3] = tcb[136 / 4];
    ++s_calls;
    tcb[136 / 4] = tcb[132 / 4];         /* EPC: back to the caller (ra) */
}

static void call(u32 address) { ((void (*)(void))address)(); }

int main(void) {
    u32* a0 = s_a0_table;
    const u32 bios_entry = a0[0x40];
    a0[0x40] = (u32)on_unresolved;
    volatile u32* scratch = (volatile u32*)0x1F800000u;
    scratch[0] = 0x03E00008u;   /* jr ra */
    scratch[1] = 0;             /* nop */
    call(0x1F800000u);          /* scratchpad */
    call(0x1F801000u);          /* memory control ports */
    call(0x9F801810u);          /* the GPU's ports, through KSEG0 */
    a0[0x40] = bios_entry;
    printf("hook ran %d times\n", (int)s_calls);
    for (u32 i = 0; i < s_calls && i < 4; ++i) printf("cause %d at %08X\n", (int)s_causes[i], s_epcs[i]);
    for (u32 i = 0; i < 4; ++i) RESULTS[i] = s_causes[i] << 24 ^ s_epcs[i];
    return 0;
}
