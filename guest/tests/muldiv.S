/* Multiply and divide with their edge values, and the HI/LO moves. */
#include "fixture.h"
        .macro hilo
        mfhi    $t8
        put     $t8
        mflo    $t8
        put     $t8
        .endm

        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, -5
        div     $zero, $t0, $zero       /* lo 1, hi -5 */
        hilo
        li      $t0, 5
        div     $zero, $t0, $zero       /* lo -1, hi 5 */
        hilo
        li      $t0, 0x80000000
        li      $t1, -1
        div     $zero, $t0, $t1         /* lo 0x80000000, hi 0 */
        hilo
        li      $t0, -7
        li      $t1, 2
        div     $zero, $t0, $t1         /* truncating: lo -3, hi -1 */
        hilo
        li      $t0, 7
        li      $t1, -2
        div     $zero, $t0, $t1         /* lo -3, hi 1 */
        hilo
        li      $t0, 0xFFFFFFFF
        divu    $zero, $t0, $zero       /* lo 0xFFFFFFFF, hi rs */
        hilo
        li      $t1, 16
        divu    $zero, $t0, $t1         /* lo 0x0FFFFFFF, hi 15 */
        hilo
        li      $t0, 0x80000000
        mult    $t0, $t0                /* 0x40000000_00000000 */
        hilo
        li      $t0, -1
        li      $t1, 1
        mult    $t0, $t1                /* -1 */
        hilo
        li      $t0, 0xFFFFFFFF
        multu   $t0, $t0                /* 0xFFFFFFFE_00000001 */
        hilo
        li      $t0, 0x12345678
        li      $t1, 0x9ABCDEF0
        mult    $t0, $t1
        hilo
        multu   $t0, $t1
        hilo
        li      $t0, 0xCAFE
        mthi    $t0
        li      $t0, 0xBEEF
        mtlo    $t0
        hilo
        fixture_end
