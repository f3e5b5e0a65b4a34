/* A program that is not the default game, with code where the game's
   translated functions are: a sled of short functions over
   0x80011000..0x80015000, nearly every word of it a call target. Each call
   runs the rest of its 64-byte function, so the two result words (the sum
   and a running hash of it) only come out right when every one of these
   words runs as it is, never a translated function of the game. */
#include "fixture.h"
        .section .text.start
        .globl _start
_start:
        fixture_begin
        la      $s1, sled
        la      $s2, sled_end
        move    $v0, $zero
        move    $v1, $zero
1:      andi    $t0, $s1, 0x3C
        sltiu   $t0, $t0, 0x38          /* each function's last two words: jr ra, nop */
        beqz    $t0, 2f
        nop
        jalr    $s1
        nop
        sll     $t1, $v1, 5
        addu    $v1, $t1, $v1
        addu    $v1, $v1, $v0           /* v1 = v1 * 33 + v0 */
2:      addiu   $s1, $s1, 4
        bne     $s1, $s2, 1b
        nop
        put     $v0
        put     $v1
        fixture_end

        .org    0x1000
sled:
        .rept   0x4000 / 64
        .rept   7
        addiu   $v0, $v0, 3
        xori    $v0, $v0, 0x55
        .endr
        jr      $ra
        nop
        .endr
sled_end:
