/* A BREAK ends the run with a halt. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 0x42
        put     $t0
        break   0x123
        fixture_end
