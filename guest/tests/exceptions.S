/* Address errors of loads, stores and jump targets through a handler at
   0x80000080 that records EPC (relative to the faulting label), Cause,
   BadVaddr (relative to the buffer) and SR, then resumes after the
   faulting instruction. Also the Cause write mask and the critical-section
   system calls, which the runtime answers without a BIOS. */
#include "fixture.h"

        .data
        .align  2
buf:    .word   0x11111111, 0x22222222

        .section .text.start
        .globl _start
_start:
        fixture_begin
        mtc0    $zero, $13
        li      $t0, 0x0000000A         /* KUp and KUc, interrupts off, BEV clear */
        mtc0    $t0, $12
        la      $t0, hstart             /* install the handler */
        la      $t1, hend
        lui     $t2, 0x8000
        ori     $t2, $t2, 0x0080
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t2)
        bne     $t0, $t1, 1b
        addiu   $t2, $t2, 4
        la      $a0, buf

        la      $s1, f_lw
f_lw:   lw      $t2, 1($a0)
        li      $t8, 0x600D             /* resumed here */
        put     $t8
        la      $s1, f_lh
f_lh:   lh      $t2, 3($a0)
        la      $s1, f_sw
f_sw:   sw      $t2, 2($a0)
        la      $s1, f_sh
f_sh:   sh      $t2, 5($a0)
        lw      $t2, 0($a0)             /* the stores above did not happen */
        put     $t2
        lw      $t2, 4($a0)
        put     $t2
        la      $s1, f_jr
        la      $a0, 2f                 /* BadVaddr is recorded relative to 2f */
        addiu   $t0, $a0, 2
        move    $t9, $zero
f_jr:   jr      $t0                     /* misaligned target: the slot is skipped */
        addiu   $t9, $t9, 1             /* ... but the handler resumes here */
        addiu   $t9, $t9, 0x10
2:      put     $t9                     /* 0x11 */
        la      $a0, buf
        lwl     $t2, 1($a0)             /* never checked */
        lwr     $t2, 2($a0)
        lbu     $t2, 3($a0)
        sb      $t2, 7($a0)
        lw      $t2, 4($a0)
        put     $t2                     /* 0x11222222 */
        mfc0    $t2, $12
        put     $t2                     /* after RFE */

        /* Only the software-interrupt bits of Cause are writable. */
        li      $t0, 0xFFFFFFFF
        mtc0    $t0, $13
        mfc0    $t2, $13
        put     $t2
        mtc0    $zero, $13
        mfc0    $t2, $13
        put     $t2

        /* Critical sections: syscall 1 reports IEc and clears it, 2 sets it. */
        li      $t0, 0x00000001
        mtc0    $t0, $12
        li      $a0, 1
        syscall
        put     $v0                     /* 1 */
        mfc0    $t2, $12
        put     $t2                     /* 0 */
        li      $a0, 2
        syscall
        mfc0    $t2, $12
        put     $t2                     /* 0x401 */
        mtc0    $zero, $12
        fixture_end

        /* Exception handler, copied to 0x80000080. */
hstart:
        mfc0    $k0, $14
        subu    $k1, $k0, $s1
        put     $k1
        mfc0    $k1, $13
        put     $k1
        mfc0    $k1, $8
        subu    $k1, $k1, $a0
        put     $k1
        mfc0    $k1, $12
        put     $k1
        addiu   $k0, $k0, 4
        jr      $k0
        rfe
hend:
