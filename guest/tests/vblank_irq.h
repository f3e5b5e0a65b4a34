/* The VBlank interrupt for fixture programs that wait for frames (include
   after fixture.h). The handler acknowledges VBlank in I_STAT, counts the
   frame in vbl_frames and raises vbl_flag; the program clears the flag and
   waits for it, as a game's frame loop does. */

        /* Puts the vector stub at 0x80000080 (its LUI/ADDIU pair names the
           handler, JR goes there), clears the frame count and the flag, and
           lets VBlank alone reach the CPU. Uses t0-t3. */
        .macro vblank_irq_install
        mtc0    $zero, $12
        la      $t0, vbl_stub
        la      $t1, vbl_stub_end
        lui     $t2, 0x8000
        ori     $t2, $t2, 0x0080
9:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 9b
        addiu   $t2, $t2, 4
        la      $t0, vbl_frames
        sw      $zero, 0($t0)
        sw      $zero, 4($t0)
        lui     $t0, 0x1F80
        li      $t1, 1
        sw      $t1, 0x1074($t0)        /* I_MASK: VBlank only */
        sw      $zero, 0x1070($t0)      /* nothing pending */
        li      $t1, 0x0401             /* hardware interrupts on, IEc */
        mtc0    $t1, $12
        .endm

        /* Interrupts off again, nothing unmasked. Uses t0. */
        .macro vblank_irq_remove
        mtc0    $zero, $12
        lui     $t0, 0x1F80
        sw      $zero, 0x1074($t0)
        .endm

        /* Interrupts off, then the handler's frame count as the last
           result. Uses t0, t1. */
        .macro vblank_irq_remove_and_put_frames
        vblank_irq_remove
        la      $t0, vbl_frames
        lw      $t1, 0($t0)
        nop
        put     $t1
        .endm

        /* The stub, the handler (k0 and k1 only) and their words. */
        .macro vblank_irq_handler
        .align  2
vbl_stub:
        lui     $k0, %hi(vbl_handler)
        addiu   $k0, $k0, %lo(vbl_handler)
        jr      $k0
        nop
vbl_stub_end:

        .globl  vbl_handler
vbl_handler:
        lui     $k0, 0x1F80
        li      $k1, -2
        sw      $k1, 0x1070($k0)        /* acknowledge VBlank */
        la      $k0, vbl_frames
        lw      $k1, 0($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0($k0)
        li      $k1, 1
        sw      $k1, 4($k0)             /* vbl_flag */
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

        .data
        .align  2
vbl_frames:
        .word   0
vbl_flag:
        .word   0
        .previous
        .endm
