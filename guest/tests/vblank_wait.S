/* A game's frame loop at rest: the VBlank interrupt's handler counts
   frames and raises a flag in RAM, and the program waits for the flag in a
   tight loop that only reads it. First a number of frames with a wait
   whose registers never change, then as many with a wait that counts a
   register down by one each pass. The number is a0 at entry when that is
   nonzero (benchmarks set it), else 4. Results: the countdown register
   after each counted wait (what is left of its start value), then the
   frame count the handler reached. */
#include "fixture.h"
#include "vblank_irq.h"

        .section .text.start
        .globl _start
_start:
        fixture_begin
        move    $s4, $a0
        bnez    $s4, 1f
        nop
        li      $s4, 4
1:      vblank_irq_install

        move    $s1, $s4
        la      $s2, vbl_flag
1:      sw      $zero, 0($s2)
2:      lw      $t1, 0($s2)             /* the wait: nothing changes */
        nop
        beqz    $t1, 2b
        nop
        addiu   $s1, $s1, -1
        bnez    $s1, 1b
        nop

        move    $s1, $s4
        li      $s3, 0x00100000
3:      sw      $zero, 0($s2)
        move    $t2, $s3
4:      lw      $t1, 0($s2)             /* the wait: t2 counts down */
        nop
        beqz    $t1, 4b
        addiu   $t2, $t2, -1
        put     $t2
        addiu   $s1, $s1, -1
        bnez    $s1, 3b
        nop

        vblank_irq_remove_and_put_frames
        fixture_end

        vblank_irq_handler
