/* The first ROM words: the reset vector, the system information block,
   the boot-time exception vector, and the first boot step, which sets up
   the memory system and clears the kernel's RAM before any stack exists. */
#include "asm.h"

        .set noreorder
        .set noat

        .section .reset, "ax", @progbits
FUNC(reset)
        j       boot_start
        nop
END(reset)

/* 0xBFC00100: read by GetSystemInfo. */
        .section .sysinfo, "a", @progbits
        .globl  g_rom_date
        .type   g_rom_date, @object
g_rom_date:
        .word   0x20250101                      /* BCD date */
        .size   g_rom_date, 4
        .word   0                               /* flags */
        .globl  g_rom_version
        .type   g_rom_version, @object
g_rom_version:
        .asciz  "OpenBIOS 1.0 for corvane"
        .size   g_rom_version, . - g_rom_version

/* 0xBFC00180: exceptions while the boot vectors are selected. */
        .section .bev, "ax", @progbits
FUNC(bev_exception)
        lui     t9, %hi(boot_exception_report)
        addiu   t9, t9, %lo(boot_exception_report)
        jr      t9
        nop
END(bev_exception)

        .text

/* Memory control values and the RAM size as the console's own BIOS sets
   them, the cache control word, then RAM 0x0-0xFFFF cleared. */
FUNC(boot_start)
        lui     t0, 0x1F80
        lui     t1, 0x1F00
        sw      t1, 0x1000(t0)                  /* expansion 1 base */
        lui     t1, 0x1F80
        ori     t1, t1, 0x2000
        sw      t1, 0x1004(t0)                  /* expansion 2 base */
        lui     t1, 0x0013
        ori     t1, t1, 0x243F
        sw      t1, 0x1008(t0)                  /* expansion 1 delay */
        ori     t2, zero, 0x3022
        sw      t2, 0x100C(t0)                  /* expansion 3 delay */
        sw      t1, 0x1010(t0)                  /* BIOS ROM delay */
        lui     t1, 0x2009
        ori     t1, t1, 0x31E1
        sw      t1, 0x1014(t0)                  /* SPU delay */
        lui     t1, 0x0002
        ori     t1, t1, 0x0843
        sw      t1, 0x1018(t0)                  /* CD-ROM delay */
        lui     t1, 0x0007
        ori     t1, t1, 0x0777
        sw      t1, 0x101C(t0)                  /* expansion 2 delay */
        lui     t1, 0x0003
        ori     t1, t1, 0x1125
        sw      t1, 0x1020(t0)                  /* common delay */
        ori     t1, zero, 0x0B88
        sw      t1, 0x1060(t0)                  /* RAM size: 2 MiB */
        lui     t0, 0xFFFE
        ori     t0, t0, 0x0130
        lui     t1, 0x0001
        ori     t1, t1, 0xE988
        sw      t1, 0(t0)                       /* cache control */
        lui     t0, 0x8000
        lui     t1, 0x8001
1:      sw      zero, 0(t0)
        sw      zero, 4(t0)
        sw      zero, 8(t0)
        sw      zero, 12(t0)
        addiu   t0, t0, 16
        bne     t0, t1, 1b
        nop
        lui     sp, %hi(0x80008000 - 32)
        addiu   sp, sp, %lo(0x80008000 - 32)
        j       boot_main
        or      fp, sp, zero
END(boot_start)
