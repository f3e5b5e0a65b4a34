/* Loads and stores of every width and alignment, the unaligned merges,
   and the load delay: none in ordinary RAM, one instruction in the kernel
   area, where a routine copied to 0x80008000 records what it sees. */
#include "fixture.h"

        .data
        .align  2
src:    .byte   0x01, 0x82, 0x03, 0x84, 0x85, 0x06, 0x87, 0x08
kword:  .word   0xCAFEBABE
dst:    .word   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0

        .section .text.start
        .globl _start
_start:
        fixture_begin
        la      $a0, src
        lb      $t2, 1($a0)
        put     $t2                     /* 0xFFFFFF82 */
        lbu     $t2, 1($a0)
        put     $t2                     /* 0x82 */
        lh      $t2, 0($a0)
        put     $t2                     /* 0xFFFF8201 */
        lhu     $t2, 2($a0)
        put     $t2                     /* 0x8403 */
        lh      $t2, 6($a0)
        put     $t2                     /* 0x0887 */
        lw      $t2, 4($a0)
        put     $t2                     /* 0x08870685 */
        lb      $t2, 3($a0)             /* byte loads are never misaligned */
        put     $t2

        /* LWL and LWR at each offset, merging into 0xAABBCCDD. */
        li      $t3, 0xAABBCCDD
        .irp    off, 0, 1, 2, 3
        move    $t2, $t3
        lwl     $t2, \off($a0)
        put     $t2
        .endr
        .irp    off, 0, 1, 2, 3
        move    $t2, $t3
        lwr     $t2, \off($a0)
        put     $t2
        .endr
        lwr     $t2, 1($a0)             /* the unaligned word at src + 1 */
        lwl     $t2, 4($a0)
        put     $t2

        /* No load delay in ordinary RAM: the next instruction sees it. */
        li      $t2, 0x1111
        lw      $t2, 0($a0)
        move    $t4, $t2
        put     $t4

        /* Stores: byte, halfword, word, then SWL/SWR at each offset. */
        la      $a1, dst
        li      $t5, 0x11223344
        li      $t6, 0xA1B2C3D4
        sw      $t5, 0($a1)
        sb      $t6, 1($a1)
        sh      $t6, 6($a1)             /* word 1 */
        lw      $t2, 0($a1)
        put     $t2                     /* 0x1122D444 */
        lw      $t2, 4($a1)
        put     $t2                     /* 0xC3D40000 */
        .irp    off, 0, 1, 2, 3
        sw      $t5, 8($a1)
        swl     $t6, (8 + \off)($a1)
        lw      $t2, 8($a1)
        put     $t2
        .endr
        .irp    off, 0, 1, 2, 3
        sw      $t5, 8($a1)
        swr     $t6, (8 + \off)($a1)
        lw      $t2, 8($a1)
        put     $t2
        .endr
        sw      $zero, 12($a1)          /* an unaligned word at dst + 13 */
        sw      $zero, 16($a1)
        swr     $t6, 13($a1)
        swl     $t6, 16($a1)
        lw      $t2, 12($a1)
        put     $t2                     /* 0xB2C3D400 */
        lw      $t2, 16($a1)
        put     $t2                     /* 0x000000A1 */

        /* Copy the kernel routine to 0x80008000 and run it (linked into s7). */
        la      $t0, kstart
        la      $t1, kend
        lui     $t2, 0x8000
        ori     $t2, $t2, 0x8000
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 1b
        addiu   $t2, $t2, 4
        la      $a0, kword
        la      $a1, src
        lui     $t0, 0x8000
        ori     $t0, $t0, 0x8000
        jalr    $s7, $t0
        nop
        fixture_end

        /* Runs from 0x80008000: loads there have a delay slot. */
kstart:
        li      $t2, 0x1111
        lw      $t2, 0($a0)
        move    $t3, $t2                /* the delay slot: old value */
        move    $t4, $t2                /* the loaded value */
        put     $t3
        put     $t4
        move    $t5, $zero
        lwr     $t5, 1($a1)
        lwl     $t5, 4($a1)             /* merges with the in-flight LWR */
        move    $t6, $t5                /* still the LWR's result */
        move    $t7, $t5                /* the whole word */
        put     $t6
        put     $t7
        jr      $s7
        nop
kend:
