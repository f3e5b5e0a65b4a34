/* The setup the projected-triangle fixtures share (include after
   fixture.h): the GPU drawing anywhere, the GTE camera, and the triangle
   the scenes project first. */

#define RTPT   .word 0x4A280030

        /* GPU: DMA towards GP0, the whole of VRAM to draw in, no offset.
           s1 = 0x1F800000 (I/O); uses t0. */
        .macro gpu_draw_anywhere
        li      $t0, 0x04000002
        sw      $t0, 0x1814($s1)
        li      $t0, 0xE3000000
        sw      $t0, 0x1810($s1)
        li      $t0, 0xE407FFFF
        sw      $t0, 0x1810($s1)
        li      $t0, 0xE5000000
        sw      $t0, 0x1810($s1)
        .endm

        /* Camera: identity rotation, no translation, centre (160.5, 120),
           H 250. Uses t0. */
        .macro gte_camera
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        li      $t0, 0x00A08000
        ctc2    $t0, $24
        li      $t0, 0x00780000
        ctc2    $t0, $25
        li      $t0, 250
        ctc2    $t0, $26
        .endm

        /* V0-V2 = (-100, -60, 400), (-20, -70, 380), (-70, 10, 420), then
           RTPT. Uses t0. */
        .macro gte_project_first_triangle
        li      $t0, 0xFFC4FF9C
        mtc2    $t0, $0
        li      $t0, 400
        mtc2    $t0, $1
        li      $t0, 0xFFBAFFEC
        mtc2    $t0, $2
        li      $t0, 380
        mtc2    $t0, $3
        li      $t0, 0x000AFFBA
        mtc2    $t0, $4
        li      $t0, 420
        mtc2    $t0, $5
        nop
        RTPT
        .endm
