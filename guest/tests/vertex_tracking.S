/* Screen words of perspective transforms on their way through the machine:
   RTPS and RTPT project vertices, and their screen words travel through
   registers, the stack, the scratchpad and SWC2/LWC2, are split into
   halves and merged, moved by pixel offsets, multiplied and divided, and
   fed back into the GTE. The results hold the words; precision tracking
   follows their sub-pixel positions along the way. */
#include "fixture.h"
#include "gte_scene.h"
#define RTPS   .word 0x4A180001
#define NCLIP  .word 0x4B400006
#define AVSZ3  .word 0x4B58002D
#define MVMVA_RT_V0   .word 0x4A086012     /* sf, rotation x V0, no translation */
#define MVMVA_RT_IR_TR .word 0x4A098012    /* sf, rotation x IR, translation TR */

        .section .text.start
        .globl _start
_start:
        fixture_begin
        addiu   $sp, $sp, -16
        lui     $s1, 0x1F80             /* scratchpad */

        gte_camera

        /* RTPS of (37, -23, 300). */
        li      $t0, 0xFFE90025
        mtc2    $t0, $0
        li      $t1, 300
        mtc2    $t1, $1
        nop
        RTPS
        mfc2    $t2, $14
        nop
        /* 0: through a register move, the stack and the scratchpad */
        addu    $t3, $t2, $zero
        sw      $t3, 4($sp)
        lw      $t4, 4($sp)
        sw      $t4, 0x40($s1)
        lw      $s2, 0x40($s1)
        put     $s2
        /* 4: split into x and y, merged again */
        andi    $t7, $s2, 0xFFFF
        lui     $t8, 0xFFFF
        and     $t9, $s2, $t8
        or      $a0, $t7, $t9
        put     $a0

        /* RTPT of (-120, 61, 450), (5, 7, 1000), (48, -16, 700). */
        li      $t0, 0x003DFF88
        mtc2    $t0, $0
        li      $t1, 450
        mtc2    $t1, $1
        li      $t0, 0x00070005
        mtc2    $t0, $2
        li      $t1, 1000
        mtc2    $t1, $3
        li      $t0, 0xFFF00030
        mtc2    $t0, $4
        li      $t1, 700
        mtc2    $t1, $5
        nop
        RTPT
        /* 8: SXY0 stored straight into the results */
        swc2    $12, 0($s0)
        /* 12, 16: SXY1 through the scratchpad, SXY2 through the stack,
           both loaded back into the GTE and stored again */
        swc2    $13, 0x44($s1)
        swc2    $14, 8($sp)
        lwc2    $0, 0x44($s1)
        lwc2    $2, 8($sp)
        swc2    $0, 4($s0)
        swc2    $2, 8($s0)
        addiu   $s0, $s0, 12
        /* 20: whole words by LWL/LWR and SWL/SWR */
        lwl     $t0, 11($sp)
        lwr     $t0, 8($sp)
        swl     $t0, 3($s0)
        swr     $t0, 0($s0)
        addiu   $s0, $s0, 4
        /* 24: a word built from halfwords: x by SH, y by a 16-bit shift and SH */
        sh      $s2, 0($s0)
        srl     $t1, $s2, 16
        sh      $t1, 2($s0)
        lh      $t2, 0($s0)
        lhu     $t3, 2($s0)
        addiu   $s0, $s0, 4
        /* 28, 32, 36: moved by pixel offsets */
        li      $t0, 0x00020003
        addu    $t1, $s2, $t0
        put     $t1
        addiu   $t2, $s2, 4
        put     $t2
        subu    $t3, $s2, $t0
        put     $t3
        /* 40: y out to x and back */
        sra     $t4, $s2, 16
        sll     $t4, $t4, 16
        put     $t4
        /* 44: a byte store into the low half */
        sw      $s2, 0($s0)
        sb      $zero, 0($s0)
        lw      $t7, 0($s0)
        put     $t7

        /* 48, 52: x times 3 and x / 3, as a word and stored */
        andi    $t0, $s2, 0xFFFF
        sll     $t0, $t0, 16
        sra     $t0, $t0, 16
        li      $t1, 3
        mult    $t0, $t1
        mflo    $t2
        put     $t2
        div     $zero, $t0, $t1
        mflo    $t3
        mfhi    $t8
        put     $t3
        mthi    $t3
        mfhi    $t9
        multu   $t1, $t1
        divu    $zero, $t0, $t1
        mflo    $a1

        /* 56, 60: the screen word as a vector through the rotation, the
           results out and back in as IR, a translation from a register */
        mtc2    $s2, $0
        mtc2    $zero, $1
        nop
        MVMVA_RT_V0
        mfc2    $t0, $9
        mfc2    $t1, $25
        put     $t0
        mtc2    $t0, $10
        mtc2    $t1, $11
        ctc2    $t3, $5
        nop
        MVMVA_RT_IR_TR
        mfc2    $t2, $9
        cfc2    $t5, $5
        put     $t2
        /* 64: the winding and average depth of the three projected vertices */
        RTPT
        NCLIP
        mfc2    $t0, $24
        AVSZ3
        mfc2    $t1, $7
        put     $t0
        put     $t1

        addiu   $sp, $sp, 16
        fixture_end
