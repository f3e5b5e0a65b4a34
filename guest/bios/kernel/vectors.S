/* The kernel's assembly: the A0/B0/C0 dispatchers, exception entry and
   return, the thread change and the jump of the custom exception exit.
   All of it runs from the kernel window (RAM 0x500), translated while its
   bytes equal the ROM. */
#include "asm.h"

        .set noreorder
        .set noat

/* The custom exception exit: the registers of the buffer in a0 come back
   and control goes to its ra with v0 = 1. It leaves the exception handler
   for good, so it ends in exactly one register jump, and it sits first in
   the window where the build names it to the translator. */
        .section .kernel.first, "ax", @progbits
FUNC(custom_exit_jump)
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
        addiu   v0, zero, 1
        jr      ra
        nop
END(custom_exit_jump)

        .text

/* Table calls: the number in t1 indexes the table; t1, a0-a3, sp and ra
   reach the function unchanged. Numbers past a table's end go to its
   report of unimplemented functions. */
FUNC(dispatch_a0)
        sltiu   t2, t1, 0xC0
        beq     t2, zero, 1f
        sll     t2, t1, 2
        lw      t2, 0x200(t2)
        nop
        jr      t2
        nop
1:      lui     t2, %hi(unimplemented_a)
        addiu   t2, t2, %lo(unimplemented_a)
        jr      t2
        nop
END(dispatch_a0)

FUNC(dispatch_b0)
        sltiu   t2, t1, 0x60
        beq     t2, zero, 1f
        sll     t2, t1, 2
        lw      t2, 0x4BA0(t2)
        nop
        jr      t2
        nop
1:      lui     t2, %hi(unimplemented_b)
        addiu   t2, t2, %lo(unimplemented_b)
        jr      t2
        nop
END(dispatch_b0)

FUNC(dispatch_c0)
        sltiu   t2, t1, 0x20
        beq     t2, zero, 1f
        sll     t2, t1, 2
        lw      t2, 0x4D20(t2)
        nop
        jr      t2
        nop
1:      lui     t2, %hi(unimplemented_c)
        addiu   t2, t2, %lo(unimplemented_c)
        jr      t2
        nop
END(dispatch_c0)

/* Exception entry (the vector at 0x80 leads here). The interrupted context
   goes into the current thread's block, then the handler runs on the
   exception stack: interrupts walk the chains and leave through the custom
   exit when one is set; system calls are answered in the block; anything
   else is an error. */
FUNC(exc_entry)
        lw      k0, 0x108(zero)
        nop
        lw      k0, 0(k0)
        nop
        sw      $1, 12(k0)
        sw      $2, 16(k0)
        sw      $3, 20(k0)
        sw      $4, 24(k0)
        sw      $5, 28(k0)
        sw      $6, 32(k0)
        sw      $7, 36(k0)
        sw      $8, 40(k0)
        sw      $9, 44(k0)
        sw      $10, 48(k0)
        sw      $11, 52(k0)
        sw      $12, 56(k0)
        sw      $13, 60(k0)
        sw      $14, 64(k0)
        sw      $15, 68(k0)
        sw      $16, 72(k0)
        sw      $17, 76(k0)
        sw      $18, 80(k0)
        sw      $19, 84(k0)
        sw      $20, 88(k0)
        sw      $21, 92(k0)
        sw      $22, 96(k0)
        sw      $23, 100(k0)
        sw      $24, 104(k0)
        sw      $25, 108(k0)
        sw      $27, 116(k0)
        sw      $28, 120(k0)
        sw      $29, 124(k0)
        sw      $30, 128(k0)
        sw      $31, 132(k0)
        mfhi    v0
        mflo    v1
        sw      v0, 140(k0)
        sw      v1, 144(k0)
        mfc0    v0, C0_EPC
        mfc0    v1, C0_SR
        mfc0    a0, C0_CAUSE
        sw      v0, 136(k0)
        sw      v1, 148(k0)
        sw      a0, 152(k0)
        lui     sp, %hi(0x80007000 - 32)
        addiu   sp, sp, %lo(0x80007000 - 32)
        lui     t0, %hi(g_kernel)
        addiu   t0, t0, %lo(g_kernel)
        addiu   t1, zero, 1
        sw      t1, 0(t0)                       /* in_exception */
        andi    a0, a0, 0x7C
        beq     a0, zero, 2f
        addiu   t1, zero, 0x20
        beq     a0, t1, 3f
        nop
        lui     t9, %hi(unexpected_exception)   /* in ROM: returns when a program's hook does */
        addiu   t9, t9, %lo(unexpected_exception)
        jalr    t9
        nop
        j       return_from_exception
        nop
2:      jal     irq_walk
        nop
        lui     t0, %hi(g_kernel)
        addiu   t0, t0, %lo(g_kernel)
        lw      a0, 4(t0)                       /* custom_exit */
        nop
        bne     a0, zero, 4f
        nop
        j       return_from_exception
        nop
4:      j       custom_exit_jump
        nop
3:      jal     syscall_exception
        nop
        j       return_from_exception
        nop
END(exc_entry)

/* B:17. Resumes the current thread from its block. Only here does RFE
   run: in the delay slot of the jump to the saved EPC. */
FUNC(return_from_exception)
        lui     t0, %hi(g_kernel)
        addiu   t0, t0, %lo(g_kernel)
        sw      zero, 0(t0)                     /* in_exception */
        lw      k0, 0x108(zero)
        nop
        lw      k0, 0(k0)
        nop
        lw      v0, 140(k0)
        lw      v1, 144(k0)
        mthi    v0
        mtlo    v1
        lw      v0, 148(k0)
        nop
        mtc0    v0, C0_SR
        lw      $1, 12(k0)
        lw      $2, 16(k0)
        lw      $3, 20(k0)
        lw      $4, 24(k0)
        lw      $5, 28(k0)
        lw      $6, 32(k0)
        lw      $7, 36(k0)
        lw      $8, 40(k0)
        lw      $9, 44(k0)
        lw      $10, 48(k0)
        lw      $11, 52(k0)
        lw      $12, 56(k0)
        lw      $13, 60(k0)
        lw      $14, 64(k0)
        lw      $15, 68(k0)
        lw      $16, 72(k0)
        lw      $17, 76(k0)
        lw      $18, 80(k0)
        lw      $19, 84(k0)
        lw      $20, 88(k0)
        lw      $21, 92(k0)
        lw      $22, 96(k0)
        lw      $23, 100(k0)
        lw      $24, 104(k0)
        lw      $25, 108(k0)
        lw      $27, 116(k0)
        lw      $28, 120(k0)
        lw      $29, 124(k0)
        lw      $30, 128(k0)
        lw      $31, 132(k0)
        lw      k0, 136(k0)
        nop
        jr      k0
        rfe
END(return_from_exception)

/* B:10 ChangeThread(handle). The runtime performs the switch on system
   call 3: it saves this thread with r31 as its resume address (so it goes
   on after this call with v0 = 1) and runs the block in a1. A handle that
   names no thread in use returns 0 without the call, because the runtime
   would otherwise reload the current thread's stale block. */
FUNC(change_thread)
        andi    t0, a0, 0xFFFF
        sll     t1, t0, 7
        sll     t0, t0, 6
        addu    t0, t0, t1                      /* index * 192 */
        lw      t1, 0x114(zero)
        lw      t2, 0x110(zero)
        sltu    t1, t0, t1
        beq     t1, zero, 1f
        addu    a1, t2, t0
        lw      t1, 0(a1)
        addiu   t3, zero, 0x4000
        bne     t1, t3, 1f
        nop
        addiu   v0, zero, 1
        addiu   a0, zero, 3
        syscall
        jr      ra
        nop
1:      jr      ra
        addu    v0, zero, zero
END(change_thread)

/* Ends the run. Inside an exception handler a jump to 0 would end only the
   handler, so the handler returns into kernel_stop_here instead. */
FUNC(kernel_stop)
        lui     t0, %hi(g_kernel)
        addiu   t0, t0, %lo(g_kernel)
        lw      t1, 0(t0)                       /* in_exception */
        nop
        beq     t1, zero, 1f
        nop
        lw      k0, 0x108(zero)
        nop
        lw      k0, 0(k0)
        lui     t2, %hi(kernel_stop_here)
        addiu   t2, t2, %lo(kernel_stop_here)
        sw      t2, 136(k0)
        j       return_from_exception
        nop
1:      j       kernel_stop_here
        nop
END(kernel_stop)

/* The thread table's size becomes 0, so that no other thread resumes once
   the program has stopped; then the jump to 0 ends the guest. */
FUNC(kernel_stop_here)
        sw      zero, 0x114(zero)
        jr      zero
        nop
END(kernel_stop_here)
