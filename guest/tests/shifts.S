/* Constant and variable shifts; variable amounts use the low five bits. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 0x80000001
        sll     $t2, $t0, 0
        put     $t2
        sll     $t2, $t0, 1
        put     $t2
        sll     $t2, $t0, 31
        put     $t2
        srl     $t2, $t0, 1
        put     $t2
        srl     $t2, $t0, 31
        put     $t2
        sra     $t2, $t0, 1
        put     $t2
        sra     $t2, $t0, 31
        put     $t2
        li      $t1, 33                 /* amount 1 */
        sllv    $t2, $t0, $t1
        put     $t2
        srlv    $t2, $t0, $t1
        put     $t2
        srav    $t2, $t0, $t1
        put     $t2
        li      $t1, 0xFFFFFFE4         /* amount 4 */
        sllv    $t2, $t0, $t1
        put     $t2
        srlv    $t2, $t0, $t1
        put     $t2
        srav    $t2, $t0, $t1
        put     $t2
        srav    $t2, $t0, $zero         /* amount 0 */
        put     $t2
        li      $t3, 0x7FFFFFFF
        sra     $t2, $t3, 30
        put     $t2
        sllv    $t3, $t3, $t1           /* rd = rt = rs */
        put     $t3
        fixture_end
