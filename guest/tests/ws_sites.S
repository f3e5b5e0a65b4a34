/* A cull routine whose tests sit at widescreen patch sites. The words
   after the entry jump list the site addresses in a fixed order, so a test
   can load them into the site tables before it runs the program; then one
   result per site follows, and for branches 1 when taken, 0 when not. */
#include "fixture.h"

        /* Records whether the branch `insn` (to 9f), placed at `site`, was
           taken. */
        .macro branch site, insn:vararg
        li      $t9, 1
\site:  \insn
        nop
        move    $t9, $zero
9:      put     $t9
        .endm

        .section .text.start
        .globl _start
_start:
        j       main
        nop
sites:
        .word   s_bias, s_slti, s_range, s_bltz, s_bgez, s_keep_beq, s_xclip, s_clip_lh, s_clip_lhu
        .word   s_depth, s_negsub, s_masked, s_keep_slt, s_scale, s_angle, s_sx_addiu, s_sx_ori
        .word   s_sx_lui, s_backdrop, s_plane, s_vxrange, s_two_slti, s_two_addiu, s_two_bne
        .word   0

main:
        fixture_begin
        /* Screen x tests against the 4:3 edges 0 and 320. */
        li      $t0, 0
s_bias: addiu   $t1, $t0, -16           /* left edge moved in by the bias */
        put     $t1
        li      $t0, 330
s_slti: slti    $t1, $t0, 320           /* x < right edge */
        put     $t1
        li      $t0, 340
s_range: sltiu  $t1, $t0, 320           /* 0 <= x < 320 in one test */
        put     $t1
        li      $t0, -30
        branch  s_bltz, bltz $t0, 9f    /* culled left of 0 */
        li      $t0, -30
        branch  s_bgez, bgez $t0, 9f    /* kept right of 0 */
        branch  s_keep_beq, beq $t0, $t0, 9f   /* an early reject */

        /* Clip planes and clip-edge constants from memory. */
        la      $a0, data
s_xclip: lw     $t1, 0($a0)
        put     $t1
s_clip_lh: lh   $t1, 4($a0)             /* 0 */
        put     $t1
s_clip_lhu: lhu $t1, 6($a0)             /* 320 */
        put     $t1
s_plane: lw     $t1, 8($a0)
        put     $t1

        /* Depth, negation, masked reject, keep and scaled comparisons. */
        li      $t0, -6
s_depth: slti   $t1, $t0, -5
        put     $t1
        li      $t0, 10
s_negsub: subu  $t1, $zero, $t0
        put     $t1
        li      $t0, 0x100
        branch  s_masked, bne $t0, $zero, 9f
        li      $t0, 5
        li      $t2, 3
s_keep_slt: slt $t1, $t0, $t2
        put     $t1
        li      $t0, 200
        li      $t2, 160
s_scale: slt    $t1, $t0, $t2
        put     $t1

        /* Angles and signed x bounds loaded as immediates. */
s_angle: addiu  $t1, $zero, 512
        put     $t1
s_sx_addiu: addiu $t1, $zero, -160
        put     $t1
s_sx_ori: ori   $t1, $zero, 160
        put     $t1
s_sx_lui: lui   $t1, 0x0140
        put     $t1

        /* A backdrop x stored at the left edge of a 320-wide display
           (GP1 display mode). */
        lui     $t2, 0x1F80
        li      $t3, 0x08000001
        sw      $t3, 0x1814($t2)
        la      $a1, store
        li      $t0, 0
s_backdrop: sh  $t0, 0($a1)
        lh      $t1, 0($a1)
        put     $t1

        /* A 16-bit x range compare: the low half of x is 256. */
        li      $t0, 0x10100
s_vxrange: sltiu $t1, $t0, 320
        put     $t1

        /* One instruction in two tables: depth before slti, bias-lower
           before bias, and on BNE branch keep before masked reject. */
        li      $t0, 7
s_two_slti: slti $t1, $t0, 5
        put     $t1
        li      $t0, 100
s_two_addiu: addiu $t1, $t0, 0
        put     $t1
        li      $t0, 0x101
        branch  s_two_bne, bne $t0, $zero, 9f
        fixture_end

        .data
        .align  2
data:   .word   320                     /* x clip plane */
        .half   0, 320                  /* clip edges */
        .word   3000                    /* plane normal x */
store:  .word   0
