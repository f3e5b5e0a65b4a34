/* Where things live: the kernel's RAM, the ROM windows and the device
   registers the BIOS uses. RAM addresses are given in KSEG0, the form every
   pointer the kernel hands out uses. */
#ifndef BIOS_LAYOUT_H
#define BIOS_LAYOUT_H

#include "bios_types.h"

/* Kernel RAM. 0x0-0x7F stays unused: the runtime clears 0x0-0xF when the
   program starts and keeps a sentinel at 0x48. */
#define RAM_SIZE_MB_WORD    0x80000060u   /* RAM size in MiB */
#define VEC_EXCEPTION       0x80000080u
#define VEC_A0              0x800000A0u
#define VEC_B0              0x800000B0u
#define VEC_C0              0x800000C0u

/* The table of tables: address and size in bytes of each kernel table. */
#define TT_EXCB             0x80000100u
#define TT_PCB              0x80000108u
#define TT_TCB              0x80000110u
#define TT_EVCB             0x80000120u
#define TT_FCB              0x80000140u
#define TT_DCB              0x80000150u

#define BOOT_ARGUMENT       0x80000180u   /* 128 bytes */
#define A0_TABLE            0x80000200u   /* 0xC0 entries */
#define B0_TABLE            0x80004BA0u   /* 0x60 entries */
#define C0_TABLE            0x80004D20u   /* 0x20 entries */
#define A0_COUNT            0xC0u
#define B0_COUNT            0x60u
#define C0_COUNT            0x20u

#define EXC_STACK_TOP       0x80007000u   /* 0x6000-0x6FFF */
#define BOOT_STACK_TOP      0x80008000u   /* 0x7000-0x7FFF */
#define EXIT_CODE_WORD      0x8000BFFCu
#define TTY_RING            0x8000C000u   /* u32 count, then the bytes */
#define TTY_RING_BYTES      0xFFCu
#define KERNEL_POOL         0x8000E000u
#define KERNEL_POOL_SIZE    0x2000u
#define KERNEL_RAM_END      0x10000u      /* programs load above this */

/* The ROM and the two windows copied out of it. */
#define ROM_BASE            0xBFC00000u
#define KERNEL_RAM          0x80000500u
#define KERNEL_ROM          0xBFC1E4D4u
#define KERNEL_SIZE         0x46A0u
#define SHELL_RAM           0x80030000u
#define SHELL_ROM           0xBFC0A500u

/* Defaults until a configuration says otherwise. */
#define DEFAULT_TCB_COUNT   4u
#define DEFAULT_EVCB_COUNT  16u
#define DEFAULT_STACK       0x801FFF00u

/* Device registers. */
#define IO_BASE             0x1F801000u
#define MEMCTRL(n)          (0x1F801000u + 4u * (n))
#define RAM_SIZE_REG        0x1F801060u
#define I_STAT              0x1F801070u
#define I_MASK              0x1F801074u
#define DMA_GPU_MADR        0x1F8010A0u
#define DMA_GPU_BCR         0x1F8010A4u
#define DMA_GPU_CHCR        0x1F8010A8u
#define DMA_DPCR            0x1F8010F0u
#define TIMER_COUNT(t)      (0x1F801100u + 0x10u * (t))
#define TIMER_MODE(t)       (0x1F801104u + 0x10u * (t))
#define TIMER_TARGET(t)     (0x1F801108u + 0x10u * (t))
#define DMA_CD_MADR         0x1F8010B0u
#define DMA_CD_BCR          0x1F8010B4u
#define DMA_CD_CHCR         0x1F8010B8u
#define SIO_DATA            0x1F801040u   /* 8-bit */
#define SIO_STAT            0x1F801044u
#define SIO_MODE            0x1F801048u
#define SIO_CTRL            0x1F80104Au
#define SIO_BAUD            0x1F80104Eu
#define CD_INDEX            0x1F801800u   /* 8-bit ports, banked by the index */
#define CD_PORT1            0x1F801801u
#define CD_PORT2            0x1F801802u
#define CD_PORT3            0x1F801803u
#define GPU_GP0             0x1F801810u
#define GPU_GP1             0x1F801814u   /* reads GPUSTAT */
#define SPU_MAIN_VOL_L      0x1F801D80u
#define SPU_MAIN_VOL_R      0x1F801D82u
#define SPU_CONTROL         0x1F801DAAu
#define CACHE_CONTROL       0xFFFE0130u

/* Interrupt lines. */
#define IRQ_VBLANK          0
#define IRQ_GPU             1
#define IRQ_CDROM           2
#define IRQ_DMA             3
#define IRQ_TIMER0          4
#define IRQ_SIO0            7
#define IRQ_LINES           11

/* The runtime's hand-over of an EXE in place of the disc: the last 16
   bytes of RAM hold a magic word, the KSEG0 address and the length of a
   PS-X EXE file image placed below them, and a check word. */
#define HANDOVER_BLOCK      0x801FFFF0u
#define HANDOVER_MAGIC      0x45584521u   /* "!EXE" read as a little-endian word */

#endif
