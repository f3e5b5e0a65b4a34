/* Plays a tone on SPU voice 0: builds a one-block ADPCM sine (28 samples a
   period, looping forever) in RAM, moves it into sound RAM at 0x1000 by DMA
   channel 4, keys voice 0 on at pitch 0x0A00 (984.375 Hz) with an envelope
   of linear attack, exponential decay to half level and a held sustain,
   waits, keys it off and waits until the release has reached level 0.
   Results: the envelope level read during sustain, then the voice-end
   flags after the release. */
#include "fixture.h"

#define HOLD_LOOPS   2500000    /* key-on to key-off, about 0.22 s */
#define TAIL_LOOPS   400000     /* silence after the release, about 1,500 samples */

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $t9, 0x1F80

        li      $t0, 0xC000             /* SPU on, not muted */
        sh      $t0, 0x1DAA($t9)
        li      $t0, 0x3FFF             /* main volume */
        sh      $t0, 0x1D80($t9)
        sh      $t0, 0x1D82($t9)

        /* The block: header (filter 0, shift 2: a nibble n sounds as n x 1024),
           flags (loop start, end, repeat), then 28 nibbles, low nibble first. */
        la      $t1, block
        li      $t0, 0x02
        sb      $t0, 0($t1)
        li      $t0, 0x07
        sb      $t0, 1($t1)
        la      $t2, wave
        addiu   $t6, $t1, 2
        li      $t3, 14
1:      lb      $t4, 0($t2)
        lb      $t5, 1($t2)
        andi    $t4, $t4, 0xF
        andi    $t5, $t5, 0xF
        sll     $t5, $t5, 4
        or      $t4, $t4, $t5
        sb      $t4, 0($t6)
        addiu   $t2, $t2, 2
        addiu   $t3, $t3, -1
        bnez    $t3, 1b
        addiu   $t6, $t6, 1

        /* DMA channel 4, request mode: one block of 4 words into sound RAM. */
        li      $t0, 0x1000 / 8
        sh      $t0, 0x1DA6($t9)        /* transfer address */
        li      $t0, 0xC020             /* transfer mode: DMA write */
        sh      $t0, 0x1DAA($t9)
        lw      $t0, 0x10F0($t9)
        lui     $t1, 0x0008             /* DPCR: channel 4 enabled */
        or      $t0, $t0, $t1
        sw      $t0, 0x10F0($t9)
        la      $t0, block
        sw      $t0, 0x10C0($t9)        /* MADR */
        li      $t0, 0x00010004
        sw      $t0, 0x10C4($t9)        /* BCR: 1 block of 4 words */
        li      $t0, 0x01000201
        sw      $t0, 0x10C8($t9)        /* CHCR: start, request mode, from RAM */
2:      lw      $t0, 0x10C8($t9)
        nop
        srl     $t0, $t0, 24
        andi    $t0, $t0, 1
        bnez    $t0, 2b
        nop
        li      $t0, 0xC000
        sh      $t0, 0x1DAA($t9)

        /* Voice 0. */
        li      $t0, 0x3FFF
        sh      $t0, 0x1C00($t9)        /* volume left */
        sh      $t0, 0x1C02($t9)        /* volume right */
        li      $t0, 0x0A00
        sh      $t0, 0x1C04($t9)        /* pitch 0.625 */
        li      $t0, 0x1000 / 8
        sh      $t0, 0x1C06($t9)        /* start address */
        li      $t0, 0x28A7             /* attack rate 40 linear, decay shift 10, sustain level 7 */
        sh      $t0, 0x1C08($t9)
        li      $t0, 0x1FCB             /* sustain held (rate 127), release shift 11 linear */
        sh      $t0, 0x1C0A($t9)
        li      $t0, 1
        sh      $t0, 0x1D88($t9)        /* key on */

        li      $t0, HOLD_LOOPS
3:      addiu   $t0, $t0, -1
        bnez    $t0, 3b
        nop
        lhu     $t1, 0x1C0C($t9)        /* envelope level in sustain */
        nop
        put     $t1
        li      $t0, 1
        sh      $t0, 0x1D8C($t9)        /* key off */
4:      lhu     $t1, 0x1C0C($t9)        /* until the release reaches 0 */
        nop
        bnez    $t1, 4b
        nop

        li      $t0, TAIL_LOOPS
5:      addiu   $t0, $t0, -1
        bnez    $t0, 5b
        nop
        lhu     $t1, 0x1D9C($t9)        /* voice-end flags */
        nop
        put     $t1
        fixture_end

        .section .rodata
wave:   /* 7 x sin(2 pi k / 28), rounded */
        .byte   0, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2
        .byte   0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2

        .section .bss
        .align  2
block:  .space  16
