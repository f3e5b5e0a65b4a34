/* How fast the CPU runs against the devices: counts the iterations of a
   loop polling I_STAT between two VBlanks (device time), and measures
   with root counter 2 (system clock) the cycles of one 8-instruction loop
   run 100 times from cached KSEG0 and from uncached KSEG1 (the second of
   two passes, so the calling code is in the cache). Results:
   the iteration count, the KSEG0 and the KSEG1 counter spans. */
#include "fixture.h"

        .section .text.start
        .globl _start
_start:
        fixture_begin
        mtc0    $zero, $12
        lui     $t0, 0x1F80
        sw      $zero, 0x1074($t0)      /* no interrupt reaches the CPU */
        sw      $zero, 0x1070($t0)
1:      lw      $t1, 0x1070($t0)
        nop
        andi    $t1, $t1, 1
        beqz    $t1, 1b
        nop
        sw      $zero, 0x1070($t0)
        move    $t2, $zero
2:      lw      $t1, 0x1070($t0)
        nop
        andi    $t1, $t1, 1
        beqz    $t1, 2b
        addiu   $t2, $t2, 1
        put     $t2

        sw      $zero, 0x1124($t0)      /* counter 2: system clock, free running */
        la      $s1, spin
        lui     $t1, 0x2000             /* the same code through KSEG1 */
        or      $s6, $s1, $t1
        li      $s4, 2                  /* the second pass runs on a warm cache */
4:      lw      $s2, 0x1120($t0)
        jalr    $s1
        nop
        lw      $s3, 0x1120($t0)
        nop
        subu    $s5, $s3, $s2
        lw      $s2, 0x1120($t0)
        jalr    $s6
        nop
        lw      $s3, 0x1120($t0)
        nop
        subu    $s7, $s3, $s2
        addiu   $s4, $s4, -1
        bnez    $s4, 4b
        nop
        andi    $s5, $s5, 0xFFFF
        put     $s5
        andi    $s7, $s7, 0xFFFF
        put     $s7
        fixture_end

/* 100 passes of an 8-instruction loop on two whole cache lines. */
        .align  4
spin:   li      $t5, 100
3:      addiu   $t6, $t6, 1
        addiu   $t6, $t6, 1
        addiu   $t6, $t6, 1
        addiu   $t6, $t6, 1
        addiu   $t6, $t6, 1
        addiu   $t5, $t5, -1
        bnez    $t5, 3b
        nop
        jr      $ra
        nop
