/* Kernel set-up: the table of tables, the A0/B0/C0 tables and vectors, the
   exception vector, the kernel pool with the thread and event tables, and
   the interrupt chains. */
#include "boot.h"
#include "kernel.h"
#include "services.h"

/* The tables' images in ROM and their places in RAM (openbios.ld). */
extern u8 __a0_table_lma[], __b0_table_lma[], __c0_table_lma[];
extern u32 g_a0_table[], g_b0_table[], g_c0_table[];

static void copy_words(u32* dst, const u32* src, u32 count) {
    while (count--) *dst++ = *src++;
}

/* Four words at `at`: lui reg, hi; addiu reg, reg, lo; jr reg; nop. */
static void write_jump(u32 at, u32 reg, u32 target) {
    volatile u32* w = (volatile u32*)at;
    w[0] = 0x3C000000u | (reg << 16) | (((target + 0x8000u) >> 16) & 0xFFFFu);
    w[1] = 0x24000000u | (reg << 21) | (reg << 16) | (target & 0xFFFFu);
    w[2] = (reg << 21) | 0x08u;
    w[3] = 0;
}

#define REG_T0 8u
#define REG_K0 26u

void install_tables_and_vectors(void) {
    copy_words(g_a0_table, (const u32*)__a0_table_lma, A0_COUNT);
    copy_words(g_b0_table, (const u32*)__b0_table_lma, B0_COUNT);
    copy_words(g_c0_table, (const u32*)__c0_table_lma, C0_COUNT);
    write_jump(VEC_A0, REG_T0, (u32)dispatch_a0);
    write_jump(VEC_B0, REG_T0, (u32)dispatch_b0);
    write_jump(VEC_C0, REG_T0, (u32)dispatch_c0);
}

void install_exception_handler(void) { write_jump(VEC_EXCEPTION, REG_K0, (u32)exc_entry); }

void sys_init_memory(u32 base, u32 size) { kernel_pool_init(base, size); }

static void* pool_zeroed(u32 bytes) {
    void* p = alloc_kernel_memory(bytes);
    if (p) bios_memset(p, 0, bytes);
    return p;
}

/* The chain heads, the process block and the thread and event tables from
   the pool, with thread 0 the current one. False when the pool is too
   small for these counts. */
static int make_tables(u32 tcb_count, u32 evcb_count) {
    ChainHead* heads = pool_zeroed(CHAIN_COUNT * sizeof(ChainHead));
    Pcb* p = pool_zeroed(sizeof(Pcb));
    Tcb* t = pool_zeroed(tcb_count * sizeof(Tcb));
    Evcb* e = pool_zeroed(evcb_count * sizeof(Evcb));
    if (!heads || !p || !t || !e || tcb_count == 0) return 0;
    for (u32 i = 0; i < tcb_count; ++i) t[i].status = TCB_FREE;
    t[0].status = TCB_USED;
    p->current = &t[0];
    REG32(TT_EXCB) = (u32)heads;
    REG32(TT_EXCB + 4) = CHAIN_COUNT * sizeof(ChainHead);
    REG32(TT_PCB) = (u32)p;
    REG32(TT_PCB + 4) = sizeof(Pcb);
    REG32(TT_TCB) = (u32)t;
    REG32(TT_TCB + 4) = tcb_count * sizeof(Tcb);
    REG32(TT_EVCB) = (u32)e;
    REG32(TT_EVCB + 4) = evcb_count * sizeof(Evcb);
    g_kernel.tcb_count = tcb_count;
    g_kernel.evcb_count = evcb_count;
    return 1;
}

void sys_init_kernel_variables(void) {
    g_kernel.in_exception = 0;
    g_kernel.custom_exit = NULL;
    for (u32 i = 0; i < 4; ++i) g_kernel.rcnt_clear[i] = 1;
    for (u32 i = 0; i < IRQ_LINES; ++i) g_kernel.irq_auto_ack[i] = 0;
}

void enqueue_timer_vblank(u32 priority) {
    for (u32 i = 0; i < 4; ++i) sys_enq_int_rp(priority, &g_timer_elements[i]);
}

void enqueue_syscall_handler(u32 priority) { sys_enq_int_rp(priority, &g_syscall_element); }

void init_default_interrupt(u32 priority) { sys_enq_int_rp(priority, &g_default_element); }

/* The A0 table needs no corrections: it is built complete. */
void adjust_a0_table(void) {}

/* The kernel's chains; the pad and card handler too when StartPAD or
   StartCARD put it on before the tables were made anew. */
static void make_chains(void) {
    enqueue_syscall_handler(0);
    sys_enq_int_rp(0, &g_cdrom_element);
    enqueue_timer_vblank(1);
    if (g_kernel.sio_queued) sys_enq_int_rp(SIO_PRIORITY, &g_sio_element);
    init_default_interrupt(3);
}

/* Kernel tables for the given counts; the defaults when the pool cannot
   hold them. */
static void make_kernel(u32 tcb_count, u32 evcb_count) {
    sys_init_memory(KERNEL_POOL, KERNEL_POOL_SIZE);
    if (!make_tables(tcb_count, evcb_count)) {
        sys_init_memory(KERNEL_POOL, KERNEL_POOL_SIZE);
        make_tables(DEFAULT_TCB_COUNT, DEFAULT_EVCB_COUNT);
    }
    make_chains();
}

void kernel_setup(void) {
    install_tables_and_vectors();
    install_exception_handler();
    sys_init_kernel_variables();
    g_kernel.stack_top = DEFAULT_STACK;
    make_kernel(DEFAULT_TCB_COUNT, DEFAULT_EVCB_COUNT);
    install_devices(0);
    adjust_a0_table();
    flush_cache();
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr &= ~0x00400000u;   /* the exception vector in RAM from now on */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    REG32(I_MASK) = 0;
    REG32(I_STAT) = 0;
}

/* A new thread and event count and the default program stack. The kernel
   tables are made anew, so this belongs before the program starts. */
void set_conf(u32 evcb_count, u32 tcb_count, u32 stack_top) {
    g_kernel.stack_top = stack_top;
    make_kernel(tcb_count, evcb_count);
}

void get_conf(u32* evcb_count, u32* tcb_count, u32* stack_top) {
    if (evcb_count) *evcb_count = g_kernel.evcb_count;
    if (tcb_count) *tcb_count = g_kernel.tcb_count;
    if (stack_top) *stack_top = g_kernel.stack_top;
}

void set_mem(u32 megabytes) {
    if (megabytes != 2 && megabytes != 8) return;
    REG32(RAM_SIZE_REG) = megabytes == 8 ? 0x0888u : 0x0B88u;
    REG32(RAM_SIZE_MB_WORD) = megabytes;
}

u32 get_b0_table(void) { return B0_TABLE; }
u32 get_c0_table(void) { return C0_TABLE; }
