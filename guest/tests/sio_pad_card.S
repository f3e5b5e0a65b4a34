/* Pads and a memory card through the bare SIO0 protocol. Every byte is
   written to SIO_DATA, its answer read once SIO_STAT shows it, and an ACK
   is taken from I_STAT bit 7 (CTRL bit 12 asks for it) and acknowledged in
   I_STAT and with CTRL bit 4. Each answer is stored as a word: the byte,
   plus 0x100 when the device acknowledged it.
   Run with a pad script on port 1 and a memory-card folder: a digital
   poll in frame 0 and frame 1, the pad switched to analog mode through
   configuration mode, an analog poll in frame 2, a poll of the empty
   port 2; then sector 0x155 of card 1 written with a pattern, read back,
   and the read data and checksum compared (mismatch count, checksum XOR). */
#include "fixture.h"

#define SECTOR_MSB 0x01
#define SECTOR_LSB 0x55
#define CTRL_PORT1 0x1003       /* TX enable, select, ACK interrupt */
#define CTRL_PORT2 0x3003

        .data
poll5:  .byte   0x01, 0x42, 0x00, 0x00, 0x00
cfg_on: .byte   0x01, 0x43, 0x00, 0x01, 0x00
analog: .byte   0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00
cfg_off:.byte   0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
poll9:  .byte   0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00
rdcmd:  .byte   0x81, 0x52, 0x00, 0x00, SECTOR_MSB, SECTOR_LSB
        .space  134
        .bss
wrcmd:  .space  140

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $s1, 0x1F80

        la      $a1, poll5              /* frame 0: digital */
        li      $a2, 5
        jal     exchange
        li      $a3, CTRL_PORT1
        jal     wait_vblank
        nop
        la      $a1, poll5              /* frame 1: digital */
        li      $a2, 5
        jal     exchange
        li      $a3, CTRL_PORT1
        la      $a1, cfg_on             /* enter configuration mode */
        li      $a2, 5
        jal     exchange
        li      $a3, CTRL_PORT1
        la      $a1, analog             /* analog mode, locked */
        li      $a2, 9
        jal     exchange
        li      $a3, CTRL_PORT1
        la      $a1, cfg_off            /* leave configuration mode */
        li      $a2, 9
        jal     exchange
        li      $a3, CTRL_PORT1
        jal     wait_vblank
        nop
        la      $a1, poll9              /* frame 2: analog */
        li      $a2, 9
        jal     exchange
        li      $a3, CTRL_PORT1
        la      $a1, poll5              /* port 2: nothing there */
        li      $a2, 2
        jal     exchange
        li      $a3, CTRL_PORT2

        /* The write command: 81 57 00 00 MSB LSB, 128 data bytes
           (0x31 + 7 i), the checksum, 00 00 00. */
        la      $t2, wrcmd
        li      $t3, 0x81
        sb      $t3, 0($t2)
        li      $t3, 0x57
        sb      $t3, 1($t2)
        li      $t3, SECTOR_MSB
        sb      $t3, 4($t2)
        li      $t3, SECTOR_LSB
        sb      $t3, 5($t2)
        li      $t4, SECTOR_MSB ^ SECTOR_LSB
        li      $t5, 0
        li      $t6, 0x31
        li      $t8, 128
1:      addu    $t7, $t2, $t5
        sb      $t6, 6($t7)
        xor     $t4, $t4, $t6
        addiu   $t6, $t6, 7
        andi    $t6, $t6, 0xFF
        addiu   $t5, $t5, 1
        bne     $t5, $t8, 1b
        nop
        sb      $t4, 134($t2)
        move    $s6, $t4
        la      $a1, wrcmd
        li      $a2, 138
        jal     exchange
        li      $a3, CTRL_PORT1

        move    $s5, $s0                /* the read's answers start here */
        la      $a1, rdcmd
        li      $a2, 140
        jal     exchange
        li      $a3, CTRL_PORT1
        addiu   $t2, $s5, 40            /* answer 10: data byte 0 */
        li      $t4, 0
        li      $t5, 0
        li      $t6, 0x31
        li      $t8, 128
1:      lbu     $t3, 0($t2)
        beq     $t3, $t6, 2f
        nop
        addiu   $t4, $t4, 1
2:      addiu   $t6, $t6, 7
        andi    $t6, $t6, 0xFF
        addiu   $t2, $t2, 4
        addiu   $t5, $t5, 1
        bne     $t5, $t8, 1b
        nop
        put     $t4                     /* 0: the data read back is what was written */
        lbu     $t3, 0($t2)
        xor     $t3, $t3, $s6
        put     $t3                     /* 0: the checksums agree */
        fixture_end

/* a1 = bytes, a2 = count, a3 = CTRL for the exchange; one word per answer. */
exchange:
        move    $s7, $ra
        sh      $a3, 0x104A($s1)
1:      lbu     $a0, 0($a1)
        jal     xchg
        addiu   $a1, $a1, 1
        put     $v0
        addiu   $a2, $a2, -1
        bnez    $a2, 1b
        nop
        sh      $zero, 0x104A($s1)      /* deselect */
        jr      $s7
        nop

/* Sends a0; v0 = the answer | 0x100 when acknowledged. */
xchg:
        sb      $a0, 0x1040($s1)
        li      $t0, 4000
1:      lhu     $t1, 0x1044($s1)        /* wait for the answer */
        andi    $t1, $t1, 2
        bnez    $t1, 2f
        addiu   $t0, $t0, -1
        bnez    $t0, 1b
        nop
2:      lbu     $v0, 0x1040($s1)
        li      $t0, 400
3:      lw      $t1, 0x1070($s1)        /* ACK: interrupt 7 */
        andi    $t1, $t1, 0x80
        bnez    $t1, 4f
        addiu   $t0, $t0, -1
        bnez    $t0, 3b
        nop
        jr      $ra
        nop
4:      li      $t1, 0xFFFFFF7F
        sw      $t1, 0x1070($s1)
        lhu     $t1, 0x104A($s1)
        ori     $t1, $t1, 0x10
        sh      $t1, 0x104A($s1)
        jr      $ra
        ori     $v0, $v0, 0x100

/* Waits for the next vertical blank. */
wait_vblank:
        li      $t1, 0xFFFFFFFE
        sw      $t1, 0x1070($s1)
1:      lw      $t1, 0x1070($s1)
        andi    $t1, $t1, 1
        beqz    $t1, 1b
        nop
        jr      $ra
        nop
