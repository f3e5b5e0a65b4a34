/* The registers a bare start hands over: gp from the header, the stack. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        la      $t0, _gp
        subu    $t1, $gp, $t0
        put     $t1                     /* 0 */
        put     $sp
        subu    $t1, $fp, $sp
        put     $t1                     /* 0 */
        fixture_end
