/* Overlay functions for the native tier: a loop that calls five small
   functions many times while VBlank interrupts arrive, then rewrites the
   first function's code and calls it once more, then waits for two
   frames. The functions sit at fixed addresses (native_overlay.h) so that
   a native module can stand in for them. Results: the accumulator after
   the loop, the rewritten function's answer, the frame count. */
#include "fixture.h"
#include "vblank_irq.h"
#include "native_overlay.h"

        .section .text.start
        .globl _start
_start:
        fixture_begin
        vblank_irq_install
        li      $s1, 3000
        li      $s2, 1
1:      move    $a0, $s2
        jal     ov_exact
        li      $a1, 40
        move    $s2, $v0
        jal     ov_short
        move    $a0, $s2
        addu    $s2, $s2, $v0
        jal     ov_selfmod
        nop
        jal     ov_fallback
        move    $a0, $s2
        addu    $s2, $s2, $v0
        jal     ov_callback
        move    $a0, $s2
        move    $s2, $v0
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop
        put     $s2

        /* The overlay changes: v0 grows by 2 per pass from now on. */
        la      $t0, ov_exact_patch
        li      $t1, 0x24420002
        sw      $t1, 0($t0)
        move    $a0, $s2
        jal     ov_exact
        li      $a1, 40
        put     $v0

        la      $s2, vbl_flag
        li      $s1, 2
2:      sw      $zero, 0($s2)
3:      lw      $t1, 0($s2)
        nop
        beqz    $t1, 3b
        nop
        addiu   $s1, $s1, -1
        bnez    $s1, 2b
        nop
        vblank_irq_remove_and_put_frames
        move    $k0, $zero
        move    $k1, $zero
        fixture_end

        .org    OV_EXACT - 0x80100000
ov_exact:
        move    $v0, $a0
4:      addu    $v0, $v0, $a1
ov_exact_patch:
        addiu   $v0, $v0, 1
        addiu   $a1, $a1, -1
        bnez    $a1, 4b
        nop
        jr      $ra
        nop

        .org    OV_SHORT - 0x80100000
ov_short:
        sll     $v0, $a0, 3
        subu    $v0, $v0, $a0
        jr      $ra
        nop

        .org    OV_SELFMOD - 0x80100000
ov_selfmod:
        lui     $t0, %hi(OV_SELFMOD)
        sw      $zero, %lo(OV_SELFMOD + 12)($t0)
        jr      $ra
        nop

        .org    OV_FALLBACK - 0x80100000
ov_fallback:
        addiu   $v0, $a0, 3
        jr      $ra
        nop

        .org    OV_CALLBACK - 0x80100000
ov_callback:
        move    $t9, $ra
        jal     ov_helper
        nop
        move    $ra, $t9
        addiu   $v0, $v0, 1
        jr      $ra
        nop

        .org    OV_HELPER - 0x80100000
ov_helper:
        addiu   $v0, $a0, 11
        jr      $ra
        nop

        vblank_irq_handler
