/* Plays an XA file through the CD-ROM drive bare, by polling its flag
   register: Setfilter file 1 channel 1, Setmode 0xCA (double speed,
   XA-ADPCM, the filter, auto-pause), Setloc to the file and ReadS; then it
   waits for the data-end interrupt that the file's last sector of the
   channel brings. The decoded sound stays in the SPU's CD audio ring (the
   SPU is off, so nothing takes it out).

   The file is the only one of its disc, so it starts at LBA 21 (16 system
   sectors, the volume descriptor and its terminator, two path tables and
   the root directory); the test checks that.

   Results: for each interrupt its number, the count of response bytes and
   the bytes: Setfilter's, Setmode's, Setloc's and ReadS's acknowledges,
   then every interrupt up to and including the data end (at most 16).
   Without a disc it ends after ReadS's error response. */
#include "fixture.h"

#define XA_MSF_BCD 0x210200             /* 00:02:21, lowest byte first */

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $s1, 0x1F80             /* I/O base */

        li      $t0, 1                  /* every interrupt enabled */
        sb      $t0, 0x1800($s1)
        li      $t0, 0x1F
        sb      $t0, 0x1802($s1)

        li      $a0, 0x0D               /* Setfilter: file 1, channel 1 */
        li      $a1, 2
        jal     cd_command
        li      $a2, 0x0101
        jal     cd_take
        li      $a3, 1

        li      $a0, 0x0E               /* Setmode */
        li      $a1, 1
        jal     cd_command
        li      $a2, 0xCA
        jal     cd_take
        li      $a3, 1

        li      $a0, 0x02               /* Setloc */
        li      $a2, XA_MSF_BCD         /* two instructions: not in a delay slot */
        jal     cd_command
        li      $a1, 3
        jal     cd_take
        li      $a3, 1

        li      $a0, 0x1B               /* ReadS */
        jal     cd_command
        move    $a1, $zero
        jal     cd_take
        li      $a3, 1
        li      $t0, 5                  /* INT5: no disc, nothing to play */
        beq     $v0, $t0, 2f
        nop

        li      $s2, 16                 /* interrupts to wait through at most */
1:      jal     cd_take
        li      $a3, 1
        li      $t0, 4                  /* the data end */
        beq     $v0, $t0, 2f
        addiu   $s2, $s2, -1
        bnez    $s2, 1b
        nop
2:      fixture_end

/* Sends command a0 with a1 parameter bytes taken from a2, lowest first. */
cd_command:
        sb      $zero, 0x1800($s1)      /* index 0 */
1:      beqz    $a1, 2f
        nop
        sb      $a2, 0x1802($s1)
        srl     $a2, $a2, 8
        b       1b
        addiu   $a1, $a1, -1
2:      jr      $ra
        sb      $a0, 0x1801($s1)

/* Waits for an interrupt, puts its number, the count of response bytes
   and the bytes into the results, and acknowledges it; v0 is its number. */
cd_take:
        li      $t0, 1
        sb      $t0, 0x1800($s1)        /* index 1: the flag register */
1:      lbu     $v0, 0x1803($s1)
        nop
        andi    $v0, $v0, 7
        beqz    $v0, 1b
        nop
        put     $v0
        move    $t4, $s0                /* where the byte count goes */
        addiu   $s0, $s0, 4
        move    $t3, $zero
2:      lbu     $t2, 0x1800($s1)        /* response bytes while bit 5 says so */
        nop
        andi    $t2, $t2, 0x20
        beqz    $t2, 3f
        nop
        lbu     $t2, 0x1801($s1)
        addiu   $t3, $t3, 1
        put     $t2
        b       2b
        nop
3:      sw      $t3, 0($t4)
        li      $t0, 0x1F               /* acknowledge, still index 1 */
        jr      $ra
        sb      $t0, 0x1803($s1)
