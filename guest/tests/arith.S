/* Register and immediate arithmetic and logic, with the edge values:
   signed overflow wraps without an exception, immediates extend by kind. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 0x7FFFFFFF
        li      $t1, 1
        li      $t3, 0x80000000
        add     $t2, $t0, $t1           /* 0x80000000, no trap */
        put     $t2
        addu    $t2, $t0, $t1
        put     $t2
        sub     $t2, $t3, $t1           /* 0x7FFFFFFF, no trap */
        put     $t2
        subu    $t2, $t1, $t3           /* 0x80000001 */
        put     $t2
        addi    $t2, $t0, 1             /* 0x80000000, no trap */
        put     $t2
        addiu   $t2, $zero, -1
        put     $t2
        addiu   $t2, $t1, -0x8000       /* 0xFFFF8001 */
        put     $t2
        li      $t4, 0x12345678
        li      $t5, 0x0F0FF0F0
        and     $t2, $t4, $t5
        put     $t2
        or      $t2, $t4, $t5
        put     $t2
        xor     $t2, $t4, $t5
        put     $t2
        nor     $t2, $t4, $t5
        put     $t2
        andi    $t2, $t4, 0xFFFF        /* zero-extended immediates */
        put     $t2
        ori     $t2, $zero, 0x8000
        put     $t2
        xori    $t2, $t4, 0xFFFF
        put     $t2
        lui     $t2, 0x8001
        put     $t2
        slt     $t2, $t3, $t1           /* signed: 1 */
        put     $t2
        sltu    $t2, $t3, $t1           /* unsigned: 0 */
        put     $t2
        slti    $t2, $t3, -1            /* 1 */
        put     $t2
        slti    $t2, $t1, 1             /* 0 */
        put     $t2
        sltiu   $t2, $t1, -1            /* 1 < 0xFFFFFFFF: 1 */
        put     $t2
        sltiu   $t2, $t3, 0x7FFF        /* 0 */
        put     $t2
        addu    $zero, $t0, $t1         /* r0 stays 0 */
        put     $zero
        lui     $zero, 0x1234
        put     $zero
        fixture_end
