/* A 3D scene with a HUD over it, drawn the way games draw them: one
   linked-list DMA walks the display list into the GPU. An empty packet
   opens each ordering-table layer: the scene's projected triangle (RTPT,
   SWC2 into its packet) lies in the first, two HUD panels in the front
   layer, one at the left edge and one at the right edge of the view.
   The results hold the three screen words of the triangle. */
#include "fixture.h"
#include "gte_scene.h"

#define LAYER_SCENE   0x00              /* empty packet: layer 0 */
#define SCENE         0x10              /* header, command, 3 vertices */
#define LAYER_HUD     0x30              /* empty packet: layer 1 */
#define HUD_LEFT      0x40              /* header, command, vertex, size */
#define HUD_RIGHT     0x50
#define LIST          0x00120000
#define LIST_END      0x00FFFFFF

        .section .text.start
        .globl _start
_start:
        fixture_begin
        lui     $s1, 0x1F80             /* I/O */
        lui     $s3, 0x8012             /* the display list */

        /* Display 320 x 240 at (0, 0), shown; DMA towards GP0; the whole
           of VRAM to draw in, no offset. */
        li      $t0, 0x08000001
        sw      $t0, 0x1814($s1)
        li      $t0, 0x05000000
        sw      $t0, 0x1814($s1)
        li      $t0, 0x03000000
        sw      $t0, 0x1814($s1)
        gpu_draw_anywhere

        gte_camera

        /* The scene. */
        gte_project_first_triangle

        li      $t0, LIST + SCENE
        sw      $t0, LAYER_SCENE($s3)
        li      $t0, (4 << 24) | (LIST + LAYER_HUD)
        sw      $t0, SCENE($s3)
        li      $t0, 0x2000FF00         /* green triangle */
        sw      $t0, SCENE + 4($s3)
        swc2    $12, SCENE + 8($s3)
        swc2    $13, SCENE + 12($s3)
        swc2    $14, SCENE + 16($s3)
        mfc2    $t0, $12
        mfc2    $t1, $13
        mfc2    $t2, $14
        put     $t0
        put     $t1
        put     $t2

        li      $t0, LIST + HUD_LEFT
        sw      $t0, LAYER_HUD($s3)
        /* Left panel: red, (8, 8), 40 x 16. */
        li      $t0, (3 << 24) | (LIST + HUD_RIGHT)
        sw      $t0, HUD_LEFT($s3)
        li      $t0, 0x600000FF
        sw      $t0, HUD_LEFT + 4($s3)
        li      $t0, 0x00080008
        sw      $t0, HUD_LEFT + 8($s3)
        li      $t0, 0x00100028
        sw      $t0, HUD_LEFT + 12($s3)
        /* Right panel: blue, (272, 8), 40 x 16. */
        li      $t0, (3 << 24) | LIST_END
        sw      $t0, HUD_RIGHT($s3)
        li      $t0, 0x60FF0000
        sw      $t0, HUD_RIGHT + 4($s3)
        li      $t0, 0x00080110
        sw      $t0, HUD_RIGHT + 8($s3)
        li      $t0, 0x00100028
        sw      $t0, HUD_RIGHT + 12($s3)

        /* The whole list by one linked-list DMA. */
        lw      $t0, 0x10F0($s1)
        nop
        ori     $t0, $t0, 0x0800        /* channel 2 on */
        sw      $t0, 0x10F0($s1)
        li      $t0, LIST + LAYER_SCENE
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

        fixture_end
