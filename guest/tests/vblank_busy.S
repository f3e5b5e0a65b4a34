/* Waits for VBlank (see vblank_irq.h) in loops that each do something
   besides reading the flag, so none of them may be cut short: three
   frames each of a countdown wait that stores its counter, a countdown
   wait that also reads I_STAT, and a wait that counts its passes up.
   Results: the counter after each wait, then the handler's frame count. */
#include "fixture.h"
#include "vblank_irq.h"

#define FRAMES 3

        .section .text.start
        .globl _start
_start:
        fixture_begin
        vblank_irq_install
        la      $s2, vbl_flag
        la      $s3, scratch
        lui     $s5, 0x1F80

        li      $s1, FRAMES
1:      sw      $zero, 0($s2)
        li      $t2, 0x00100000
2:      lw      $t1, 0($s2)             /* a store each pass */
        addiu   $t2, $t2, -1
        beqz    $t1, 2b
        sw      $t2, 0($s3)
        put     $t2
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop

        li      $s1, FRAMES
1:      sw      $zero, 0($s2)
        li      $t2, 0x00100000
2:      lw      $t1, 0($s2)             /* an I/O read each pass */
        lw      $t3, 0x1070($s5)
        beqz    $t1, 2b
        addiu   $t2, $t2, -1
        put     $t2
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop

        li      $s1, FRAMES
1:      sw      $zero, 0($s2)
        move    $t2, $zero
2:      lw      $t1, 0($s2)             /* a register counting up */
        nop
        beqz    $t1, 2b
        addiu   $t2, $t2, 1
        put     $t2
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop

        vblank_irq_remove_and_put_frames
        fixture_end

        vblank_irq_handler

        .data
        .align  2
scratch:
        .word   0
