/* ROM services in assembly: setjmp and longjmp, the critical sections and
   FlushCache. */
#include "asm.h"

        .set noreorder
        .set noat

/* A:14 longjmp(buffer, value): the registers of a setjmp buffer come back
   and setjmp appears to return value. It may leave an exception handler
   for a saved context, so it ends in exactly one register jump, and it
   sits first in the services area where the build names it to the
   translator. */
        .section .services.first, "ax", @progbits
FUNC(bios_longjmp)
        lw      ra, 0(a0)
        lw      sp, 4(a0)
        lw      fp, 8(a0)
        lw      s0, 12(a0)
        lw      s1, 16(a0)
        lw      s2, 20(a0)
        lw      s3, 24(a0)
        lw      s4, 28(a0)
        lw      s5, 32(a0)
        lw      s6, 36(a0)
        lw      s7, 40(a0)
        lw      gp, 44(a0)
        or      v0, a1, zero
        jr      ra
        nop
END(bios_longjmp)

        .text

/* A:13 setjmp(buffer): ra, sp, fp, s0-s7 and gp; returns 0. */
FUNC(bios_setjmp)
        sw      ra, 0(a0)
        sw      sp, 4(a0)
        sw      fp, 8(a0)
        sw      s0, 12(a0)
        sw      s1, 16(a0)
        sw      s2, 20(a0)
        sw      s3, 24(a0)
        sw      s4, 28(a0)
        sw      s5, 32(a0)
        sw      s6, 36(a0)
        sw      s7, 40(a0)
        sw      gp, 44(a0)
        jr      ra
        addu    v0, zero, zero
END(bios_setjmp)

/* The runtime answers system call 1 (interrupts off, v0 = were they on)
   and 2 (interrupts on). */
FUNC(enter_critical_section)
        addiu   a0, zero, 1
        syscall
        jr      ra
        nop
END(enter_critical_section)

FUNC(exit_critical_section)
        addiu   a0, zero, 2
        syscall
        jr      ra
        nop
END(exit_critical_section)

/* A:44. Invalidates the instruction cache: with the cache isolated and in
   tag-test mode, a store to each 16-byte line clears its tag. Interrupts
   stay off throughout. The cache control word is written while the cache
   is not isolated, since isolated stores never reach it. */
FUNC(flush_cache)
        mfc0    t0, C0_SR
        lui     t1, 0xFFFE
        ori     t1, t1, 0x0130
        addiu   t2, zero, 0x0804
        sw      t2, 0(t1)
        lui     t3, 0x0001                      /* isolate cache, interrupts off */
        mtc0    t3, C0_SR
        nop
        nop
        addu    t4, zero, zero
        addiu   t5, zero, 0x1000
1:      sw      zero, 0(t4)
        addiu   t4, t4, 16
        bne     t4, t5, 1b
        nop
        mtc0    t0, C0_SR
        nop
        nop
        lui     t2, 0x0001
        ori     t2, t2, 0xE988
        sw      t2, 0(t1)
        jr      ra
        nop
END(flush_cache)
