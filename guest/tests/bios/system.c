/* System information, the kernel's configuration and tables, kernel
   memory, exit codes and the report of a function the BIOS lacks. */
#include "bios.h"

/* Queries the kernel, changes its configuration and queries it again, printing each answer. The
   order matters: the figures before SetConf are the starting ones, and the event count needs the
   new table. The program ends through _exit, so main has no return. */
int main(void) {
    printf("date: %08x\n", GetSystemInfo(0));
    printf("version: %s\n", (const char*)GetSystemInfo(2));
    printf("RAM KiB: %d\n", (int)GetSystemInfo(5));
    printf("unknown index: %d\n", (int)GetSystemInfo(9));
    u32 evcb = 0, tcb = 0, stack = 0;
    GetConf(&evcb, &tcb, &stack);
    printf("conf: %d events, %d threads, stack %08x\n", (int)evcb, (int)tcb, stack);
    printf("tables: B0 %08x C0 %08x\n", (u32)GetB0Table(), (u32)GetC0Table());
    /* Entry 8 must lie from 0x500 up to, but not including, 0x4BA0. */
    printf("OpenEvent is in the kernel window: %d\n", GetB0Table()[8] >= 0x500 && GetB0Table()[8] < 0x4BA0);
    printf("thread table: %d bytes, event table: %d bytes\n", (int)REG32(0x80000114), (int)REG32(0x80000124));
    printf("current thread is the first: %d\n", REG32(REG32(0x80000108)) == REG32(0x80000110));
    void* k = alloc_kernel_memory(64);
    printf("kernel memory: %d\n", k != NULL && (u32)k >= 0x8000E000u && (u32)k < 0x80010000u);
    free_kernel_memory(k);
    /* The block was just freed, so the same request should give the same address. */
    printf("kernel memory again: %d\n", alloc_kernel_memory(64) == k);
    SetConf(8, 2, 0x801FE000u);
    GetConf(&evcb, &tcb, &stack);
    printf("SetConf: %d events, %d threads, stack %08x\n", (int)evcb, (int)tcb, stack);
    printf("thread table now: %d bytes\n", (int)REG32(0x80000114));
    /* OpenEvent answers 0xFFFFFFFF once no slot is left, so the loop fills the table and counts
       what fits. */
    int opened = 0;
    while (OpenEvent(0xF4000001u, 1, 0x2000, NULL) != 0xFFFFFFFFu) ++opened;
    printf("events that fit: %d\n", opened);
    SetConf(1000, 1000, 0x801FFF00u);
    GetConf(&evcb, &tcb, &stack);
    printf("SetConf beyond the pool falls back: %d events, %d threads\n", (int)evcb, (int)tcb);
    /* Clearing the word first proves that InitVectors writes it, rather than finding it still in
       place. */
    REG32(0x800000B0) = 0;
    InitVectors();
    printf("vectors put back: %d\n", REG32(0x800000B0) != 0);
    printf("missing function: %d\n", a0_unassigned());
    printf("missing function again: %d\n", a0_unassigned());
    FlushCache();
    _exit(7);
}
