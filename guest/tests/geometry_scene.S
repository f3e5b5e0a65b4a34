/* Projected triangles drawn the way games draw them. RTPT projects three
   vertices and SWC2 stores the screen words into a GP0 packet in RAM;
   DMA channel 2 walks the packet list into the GPU. The second triangle's
   words reach their packet through a multiply by one, which keeps each
   integer word but not its precise position; the third triangle goes to
   the GP0 port by CPU stores. The results hold the nine screen words. */
#include "fixture.h"
#include "gte_scene.h"

        /* Two packets: header (word count << 24 | next), command, 3 vertices. */
#define PACKET_A      0x00
#define PACKET_B      0x20
#define LIST_END      0x00FFFFFF

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $s1, 0x1F80             /* I/O */
        lui     $s3, 0x8012             /* the packets */

        gpu_draw_anywhere

        gte_camera

        /* Triangle A. */
        gte_project_first_triangle
        li      $t0, (4 << 24) | ((0x120000 + PACKET_B) & 0xFFFFFF)
        sw      $t0, PACKET_A($s3)
        li      $t0, 0x200000FF         /* red */
        sw      $t0, PACKET_A + 4($s3)
        swc2    $12, PACKET_A + 8($s3)
        swc2    $13, PACKET_A + 12($s3)
        swc2    $14, PACKET_A + 16($s3)
        mfc2    $t0, $12
        mfc2    $t1, $13
        mfc2    $t2, $14
        put     $t0
        put     $t1
        put     $t2

        /* Triangle B: (20, -60, 400), (100, -55, 390), (60, 20, 410); its
           words pass through MULTU by 1 on their way to the packet. */
        li      $t0, 0xFFC40014
        mtc2    $t0, $0
        li      $t0, 400
        mtc2    $t0, $1
        li      $t0, 0xFFC90064
        mtc2    $t0, $2
        li      $t0, 390
        mtc2    $t0, $3
        li      $t0, 0x0014003C
        mtc2    $t0, $4
        li      $t0, 410
        mtc2    $t0, $5
        nop
        RTPT
        li      $t0, (4 << 24) | LIST_END
        sw      $t0, PACKET_B($s3)
        li      $t0, 0x2000FF00         /* green */
        sw      $t0, PACKET_B + 4($s3)
        li      $t9, 1
        mfc2    $t0, $12
        nop
        multu   $t0, $t9
        mflo    $t3
        sw      $t3, PACKET_B + 8($s3)
        mfc2    $t1, $13
        nop
        multu   $t1, $t9
        mflo    $t3
        sw      $t3, PACKET_B + 12($s3)
        mfc2    $t2, $14
        nop
        multu   $t2, $t9
        mflo    $t3
        sw      $t3, PACKET_B + 16($s3)
        put     $t0
        put     $t1
        put     $t2

        /* Both packets by a linked-list DMA. */
        lw      $t0, 0x10F0($s1)
        nop
        ori     $t0, $t0, 0x0800        /* channel 2 on */
        sw      $t0, 0x10F0($s1)
        li      $t0, 0x00120000 + PACKET_A
        sw      $t0, 0x10A0($s1)
        sw      $zero, 0x10A4($s1)
        li      $t0, 0x01000401         /* linked list, from RAM, start */
        sw      $t0, 0x10A8($s1)
1:      lw      $t0, 0x10A8($s1)
        nop
        srl     $t0, $t0, 24
        andi    $t0, $t0, 1
        bnez    $t0, 1b
        nop

        /* Triangle C: (-60, 40, 300), (20, 45, 310), (-20, 100, 330), by
           CPU stores to the GP0 port. */
        li      $t0, 0x0028FFC4
        mtc2    $t0, $0
        li      $t0, 300
        mtc2    $t0, $1
        li      $t0, 0x002D0014
        mtc2    $t0, $2
        li      $t0, 310
        mtc2    $t0, $3
        li      $t0, 0x0064FFEC
        mtc2    $t0, $4
        li      $t0, 330
        mtc2    $t0, $5
        nop
        RTPT
        li      $t0, 0x20FF0000         /* blue */
        sw      $t0, 0x1810($s1)
        mfc2    $t0, $12
        mfc2    $t1, $13
        mfc2    $t2, $14
        sw      $t0, 0x1810($s1)
        sw      $t1, 0x1810($s1)
        sw      $t2, 0x1810($s1)
        put     $t0
        put     $t1
        put     $t2

        fixture_end
