/* Stand-in BIOS ROM: the few functions the runtime's dispatch, delivery and
   scheduler tests call, at the places the built-in BIOS keeps code. It is
   translated by corvane-bios like the real image until that exists. One
   section at 0xBFC00000; offsets place each part: ROM code, the shell
   (linked at 0x80030000) and the kernel (linked at 0x500). Only
   position-independent code here, so one link address serves all three. */
        .set noreorder
        .set noat
        .section .text
        .globl rom_start
rom_start:
        .org    0x100
rom_return:                             /* 0xBFC00100 */
        jr      $ra
        nop

        .org    0x180
rom_bev_exception:                      /* 0xBFC00180: stops the guest */
        jr      $zero
        nop

        .org    0x300
rom_untranslatable:                     /* 0xBFC00300: a word the CPU lacks, */
        .word   0x44000000              /* so its table slot is a missing-target stub */

        .org    0xA500
shell_entry:                            /* 0x80030000: returns 0 */
        addiu   $v0, $zero, 0
        jr      $ra
        nop

        .org    0x1E4D4
kernel_add:                             /* 0x500: v0 = a0 + a1 */
        addu    $v0, $a0, $a1
        jr      $ra
        nop

        .org    0x1E4D4 + 0x40
kernel_change_thread:                   /* 0x540: frameless, a1 = the new block */
        addiu   $v0, $zero, 1
        addiu   $a0, $zero, 3
        syscall
        jr      $ra
        nop

        .org    0x1E4D4 + 0x80
kernel_longjmp:                         /* 0x580: longjmp(buffer a0, value a1), */
        lw      $ra, 0($a0)             /* which abandons an interrupt handler */
        lw      $sp, 4($a0)             /* for a saved context */
        lw      $s0, 8($a0)
        or      $v0, $a1, $zero
        jr      $ra
        nop

        .org    0x1E4D4 + 0x100
kernel_call_t9:                         /* 0x600: calls t9 on a deeper frame, */
        addiu   $sp, $sp, -16           /* then jumps to it on the caller's */
        jalr    $t9
        nop
        addiu   $sp, $sp, 16            /* 0x60C: return point */
        jr      $t9
        nop

        .org    0x80000                 /* the whole 512 KiB */
