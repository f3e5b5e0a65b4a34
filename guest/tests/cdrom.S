/* Drives the CD-ROM drive bare, by polling its flag register: GetID,
   ReadTOC, double speed, then the ISO9660 volume descriptor at LBA 16, the
   root directory, and every sector of the first file in it, each sector
   moved by DMA channel 3 into RAM from FILE_DST on.

   Results: for each recorded interrupt its number, the count of response
   bytes and the bytes (GetID's two, ReadTOC's two, Setmode's); then the
   root directory's LBA, the file's LBA and size, the data interrupts
   received for it and the interrupts that were something else. Without a
   disc it ends after GetID's error response. */
#include "fixture.h"

#define DIR_BUF   0x801A0000        /* volume descriptor, then the directory */
#define FILE_DST  0x80020000

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $s1, 0x1F80             /* I/O base */
        move    $s6, $zero

        li      $t0, 1                  /* every interrupt enabled */
        sb      $t0, 0x1800($s1)
        li      $t0, 0x1F
        sb      $t0, 0x1802($s1)

        li      $a0, 0x1A               /* GetID: acknowledge, then the ID */
        jal     cd_command
        move    $a1, $zero
        jal     cd_take
        li      $a3, 1
        jal     cd_take
        li      $a3, 1
        li      $t0, 2                  /* INT5: no disc, nothing more to read */
        bne     $v0, $t0, done
        nop

        li      $a0, 0x1E               /* ReadTOC */
        jal     cd_command
        move    $a1, $zero
        jal     cd_take
        li      $a3, 1
        jal     cd_take
        li      $a3, 1

        li      $a0, 0x0E               /* Setmode: double speed */
        li      $a1, 1
        jal     cd_command
        li      $a2, 0x80
        jal     cd_take
        li      $a3, 1

        /* The volume descriptor names the root directory. */
        li      $a0, 16
        li      $a1, 1
        jal     read_sectors
        li      $a2, DIR_BUF
        li      $t9, DIR_BUF
        lhu     $t0, 158($t9)           /* extent LBA, little-endian half */
        lhu     $t1, 160($t9)
        nop
        sll     $t1, $t1, 16
        or      $s2, $t0, $t1           /* s2: root directory LBA */

        move    $a0, $s2
        li      $a1, 1
        jal     read_sectors
        li      $a2, DIR_BUF

        /* Skip the "." and ".." records; the third is the file. */
        li      $t9, DIR_BUF
        lbu     $t0, 0($t9)
        nop
        addu    $t9, $t9, $t0
        lbu     $t0, 0($t9)
        nop
        addu    $t9, $t9, $t0
        lhu     $t0, 2($t9)
        lhu     $t1, 4($t9)
        nop
        sll     $t1, $t1, 16
        or      $s3, $t0, $t1           /* s3: file LBA */
        lhu     $t0, 10($t9)
        lhu     $t1, 12($t9)
        nop
        sll     $t1, $t1, 16
        or      $s4, $t0, $t1           /* s4: file size */

        addiu   $a1, $s4, 2047
        srl     $a1, $a1, 11
        move    $a0, $s3
        jal     read_sectors
        li      $a2, FILE_DST

        put     $s2
        put     $s3
        put     $s4
        put     $s5                     /* data interrupts of the last read */
        put     $s6                     /* unexpected interrupts, all reads */
done:
        fixture_end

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

/* Waits for an interrupt, reads its response and acknowledges it; v0 is
   its number. With a3 set the number, the byte count and the bytes are
   put into the results. */
cd_take:
        li      $t0, 1
        sb      $t0, 0x1800($s1)        /* index 1: the flag register */
1:      lbu     $v0, 0x1803($s1)
        nop
        andi    $v0, $v0, 7
        beqz    $v0, 1b
        nop
        move    $t4, $s0                /* where the byte count goes */
        beqz    $a3, 2f
        move    $t3, $zero
        put     $v0
        addiu   $s0, $s0, 4
2:      lbu     $t2, 0x1800($s1)        /* response bytes while bit 5 says so */
        nop
        andi    $t2, $t2, 0x20
        beqz    $t2, 3f
        nop
        lbu     $t2, 0x1801($s1)
        beqz    $a3, 2b
        addiu   $t3, $t3, 1
        put     $t2
        b       2b
        nop
3:      beqz    $a3, 4f
        nop
        sw      $t3, 4($t4)
4:      li      $t0, 0x1F               /* acknowledge, still index 1 */
        jr      $ra
        sb      $t0, 0x1803($s1)

/* Moves the current sector (2048 bytes) to a0 by DMA channel 3. */
cd_dma_sector:
        sb      $zero, 0x1800($s1)      /* index 0: request register */
        li      $t0, 0x80               /* want data */
        sb      $t0, 0x1803($s1)
        lw      $t0, 0x10F0($s1)        /* enable channel 3 */
        nop
        ori     $t0, $t0, 0x8000
        sw      $t0, 0x10F0($s1)
        sw      $a0, 0x10B0($s1)
        li      $t0, 0x00010200         /* one block of 512 words */
        sw      $t0, 0x10B4($s1)
        li      $t0, 0x11000000         /* start and trigger, to RAM */
        sw      $t0, 0x10B8($s1)
        lui     $t1, 0x0100
1:      lw      $t0, 0x10B8($s1)
        nop
        and     $t0, $t0, $t1
        bnez    $t0, 1b
        nop
        jr      $ra
        sb      $zero, 0x1803($s1)

/* Reads a1 sectors from LBA a0 into a2 on: Setloc, ReadN, one DMA per
   data interrupt, then Pause. s5 counts the data interrupts, s6 the
   interrupts of another kind. */
read_sectors:
        move    $s7, $ra
        move    $t8, $a1                /* sectors left */
        move    $s5, $zero
        sw      $a2, -4($sp)            /* destination */
        sw      $t8, -8($sp)

        addiu   $t0, $a0, 150           /* BCD minute, second and frame */
        li      $t1, 4500
        divu    $zero, $t0, $t1
        mflo    $t2                     /* minute */
        mfhi    $t3
        nop
        li      $t1, 75
        divu    $zero, $t3, $t1
        mflo    $t4                     /* second */
        mfhi    $t5                     /* frame */
        nop
        li      $t1, 10
        .irp    r, $t2, $t4, $t5
        divu    $zero, \r, $t1
        mflo    $t6
        mfhi    $t7
        sll     $t6, $t6, 4
        or      \r, $t6, $t7
        .endr
        sll     $t4, $t4, 8
        sll     $t5, $t5, 16
        or      $a2, $t2, $t4
        or      $a2, $a2, $t5
        li      $a0, 0x02               /* Setloc */
        jal     cd_command
        li      $a1, 3
        jal     cd_take
        move    $a3, $zero

        li      $a0, 0x06               /* ReadN */
        jal     cd_command
        move    $a1, $zero
        jal     cd_take
        move    $a3, $zero

1:      lw      $t8, -8($sp)
        nop
        beqz    $t8, 3f
        nop
        jal     cd_take
        move    $a3, $zero
        li      $t0, 1
        beq     $v0, $t0, 2f
        nop
        b       1b                      /* not a data interrupt: wait on */
        addiu   $s6, $s6, 1
2:      addiu   $s5, $s5, 1
        jal     cd_dma_sector
        lw      $a0, -4($sp)
        lw      $t0, -4($sp)
        lw      $t8, -8($sp)
        addiu   $t0, $t0, 2048
        nop
        addiu   $t8, $t8, -1
        sw      $t0, -4($sp)
        b       1b
        sw      $t8, -8($sp)

3:      li      $a0, 0x09               /* Pause: acknowledge, then done */
        jal     cd_command
        move    $a1, $zero
        jal     cd_take
        move    $a3, $zero
        jal     cd_take
        move    $a3, $zero
        jr      $s7
        nop
