/* A coprocessor 1 instruction, which the console lacks: the interpreter
   refuses it and the run stops there. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 0x42
        put     $t0
        .word   0x44000000              /* mfc1 $zero, $f0 */
        fixture_end
