/* Stand-in game executable: a few functions inside the game code window
   for the runtime's dispatch tests, translated by corvane-game like the
   default game until that exists. The file is a whole PS-X EXE: the
   2048-byte header is assembled in front of the text, which the link puts
   at 0x80012000. */
        .set noreorder
        .set noat
        .section .text
        .globl  header
header:
        .ascii  "PS-X EXE"
        .word   0, 0
        .word   text_start              /* 0x10 entry point */
        .word   0                       /* 0x14 gp */
        .word   text_start              /* 0x18 load address */
        .word   text_end - text_start   /* 0x1C text size */
        .word   0, 0, 0, 0              /* 0x20 data, bss */
        .word   0x801FFF00, 0           /* 0x30 stack */
        .org    0x800
text_start:
inc_v0:                                 /* 0x80012000: v0 += 1 */
        addiu   $v0, $v0, 1
        jr      $ra
        nop

        .org    0x900
caller:                                 /* 0x80012100: calls inc_v0, v1 = v0 + a0 */
        addu    $s0, $ra, $zero
        jal     inc_v0
        addiu   $a0, $zero, 5
        addu    $v1, $v0, $a0           /* 0x8001210C: return point */
        jr      $s0
        nop

        .org    0xA00
falls:                                  /* 0x80012200: v0 += 2, runs on into add4 */
        addiu   $v0, $v0, 2
add4:                                   /* 0x80012204: v0 += 4 */
        addiu   $v0, $v0, 4
        jr      $ra
        nop
text_end:
