/* Entering a program: the caller's registers go into the ExecInfo block,
   the program runs with the given stack and its gp, and when it returns
   they come back. */
#include "asm.h"

        .set noreorder
        .text

/* exec_enter(info, arg0, arg1, stack) */
FUNC(exec_enter)
        sw      ra, 0x34(a0)
        sw      sp, 0x28(a0)
        sw      fp, 0x2C(a0)
        sw      gp, 0x30(a0)
        sw      s0, 0x38(a0)
        or      s0, a0, zero
        or      sp, a3, zero
        or      fp, a3, zero
        lw      gp, 0x04(s0)
        lw      t0, 0x00(s0)
        or      a0, a1, zero
        jalr    t0
        or      a1, a2, zero
        lw      ra, 0x34(s0)
        lw      sp, 0x28(s0)
        lw      fp, 0x2C(s0)
        lw      gp, 0x30(s0)
        or      t0, s0, zero
        lw      s0, 0x38(t0)
        jr      ra
        addiu   v0, zero, 1
END(exec_enter)
