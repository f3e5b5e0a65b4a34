/* Plain types and the calling attributes shared by every part of the
   built-in BIOS.

   The image holds code linked at three addresses: ROM code at 0xBFC00000
   (boot and services), the shell at 0x80030000 and the kernel at 0x500. A
   `jal` keeps the caller's top four address bits, so a call from one of
   these regions into another must load the full address and use `jalr`:
   the declarations of functions that other regions call carry the
   long-call attribute for every caller outside their own region. The
   linker refuses a plain call across regions, so a missing attribute
   cannot slip through. */
#ifndef BIOS_TYPES_H
#define BIOS_TYPES_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef unsigned int size_t;

#define NULL ((void*)0)

#ifdef BIOS_IN_KERNEL
#define KERNEL_FN
#else
#define KERNEL_FN __attribute__((long_call))
#endif

#ifdef BIOS_IN_ROM
#define ROM_FN
#else
#define ROM_FN __attribute__((long_call))
#endif

#define NORETURN __attribute__((noreturn))

/* Lets some 40 guest cycles pass without touching the bus: the divide's
   latency is charged when its result is read. Poll loops call it between
   reads of a device register, so a wait costs the host a fraction of one
   that reads the register all the time, while the device is still seen
   within a few dozen cycles of its change. idle_while() lets some 600
   pass, for waits on slower devices. */
#define IDLE_DIVIDE "divu $0, %1, %1\n\tmflo %0\n\tnop\n\tnop\n\t"
static inline void idle_moment(void) {
    u32 q;
    __asm__ volatile(IDLE_DIVIDE : "=r"(q) : "r"(1u) : "hi", "lo");
}
static inline void idle_while(void) {
    u32 q;
    __asm__ volatile(IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE
                     IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE IDLE_DIVIDE
                     : "=r"(q) : "r"(1u) : "hi", "lo");
}

/* Device registers and RAM words the BIOS reads and writes. */
#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

#endif
