/* A function that calls itself for ever. It lives in the kernel's part of
   RAM, where a call is handed to the BIOS backend rather than interpreted
   in line, so every call nests a host frame: the run must end with the
   dispatcher's recursion halt, never by overflowing the host stack. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        li      $t0, 0x42
        put     $t0
        li      $t1, 0x80001000
        li      $t2, 0x0C000400         /* jal 0x80001000 */
        sw      $t2, 0($t1)
        sw      $zero, 4($t1)           /* nop */
        jalr    $t1
        nop
        fixture_end
