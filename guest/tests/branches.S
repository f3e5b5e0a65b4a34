/* Branches and jumps with their delay slots. For each case t9 records the
   path: +1 from the delay slot, +0x100 from the fall-through instruction
   that a taken branch skips. Link values are stored relative to the label
   they must point at (0 = right). */
#include "fixture.h"

        /* Runs `insn` (a branch to 9f) and records the path. */
        .macro case insn:vararg
        move    $t9, $zero
        \insn
        addiu   $t9, $t9, 1
        addiu   $t9, $t9, 0x100
9:      put     $t9
        .endm

        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 5
        li      $t1, 5
        li      $t2, 6
        li      $t3, -1
        case    beq $t0, $t1, 9f        /* taken: 1 */
        case    beq $t0, $t2, 9f        /* not taken: 0x101 */
        case    bne $t0, $t2, 9f
        case    bne $t0, $t1, 9f
        case    blez $zero, 9f
        case    blez $t3, 9f
        case    blez $t0, 9f
        case    bgtz $t0, 9f
        case    bgtz $zero, 9f
        case    bltz $t3, 9f
        case    bltz $zero, 9f
        case    bgez $zero, 9f
        case    bgez $t3, 9f
        case    j 9f

        /* The condition is read before the delay slot changes it. */
        move    $t9, $zero
        beq     $t0, $t1, 1f
        addiu   $t0, $t0, 1
        addiu   $t9, $t9, 0x100
1:      put     $t9
        put     $t0

        /* Linking branches write ra = pc + 8 taken or not, before the slot. */
        move    $ra, $zero
        bltzal  $t3, 2f
        move    $t8, $ra                /* sees the link */
2:      la      $t7, 2b
        subu    $t6, $ra, $t7
        put     $t6
        subu    $t6, $t8, $t7
        put     $t6
        move    $ra, $zero
        bgezal  $t3, 3f                 /* not taken, still links */
        nop
4:      la      $t7, 4b
        subu    $t6, $ra, $t7
        put     $t6
        b       3f
        nop
3:
        move    $ra, $zero
        bltzal  $zero, 5f               /* not taken */
        nop
5:      la      $t7, 5b
        subu    $t6, $ra, $t7
        put     $t6

        /* Calls and register jumps. */
        move    $t9, $zero
        jal     sub_inc
        move    $t8, $ra                /* delay slot sees the link */
6:      la      $t7, 6b
        subu    $t6, $t8, $t7
        put     $t6
        put     $t9                     /* sub_inc ran once: 0x10 */
        la      $t0, sub_inc
        jalr    $t0
        nop
        put     $t9                     /* 0x20 */
        la      $t0, 7f
        move    $t9, $zero
        jr      $t0
        addiu   $t9, $t9, 1
        addiu   $t9, $t9, 0x100
7:      put     $t9                     /* 1 */
        la      $t0, 8f
        jalr    $t5, $t0                /* link into t5 */
        nop
8:      la      $t7, 8b
        subu    $t6, $t5, $t7
        put     $t6

        /* A counted loop: the slot runs on every pass, also the last. */
        li      $t0, 10
        move    $t1, $zero
1:      addiu   $t0, $t0, -1
        bnez    $t0, 1b
        addiu   $t1, $t1, 2
        put     $t1                     /* 20 */
        put     $t0

        /* Backward branch over a forward one. */
        li      $t0, 3
        move    $t1, $zero
1:      beqz    $t0, 2f
        nop
        addiu   $t1, $t1, 5
        b       1b
        addiu   $t0, $t0, -1
2:      put     $t1                     /* 15 */
        fixture_end

sub_inc:
        jr      $ra
        addiu   $t9, $t9, 0x10
