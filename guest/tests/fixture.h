/* Shared by the fixture programs (assembly). Each program writes its
   results one word at a time from RESULTS on (s0 is the write pointer),
   then the word DONE_MARK, and ends in a two-instruction self-loop. */
#define RESULTS_HI 0x8018
#define DONE_MARK  0xD0D0D0D0

        .set noreorder
        .set noat

        /* Store reg at the result pointer and advance it. */
        .macro put reg
        sw      \reg, 0($s0)
        addiu   $s0, $s0, 4
        .endm

        .macro fixture_begin
        lui     $s0, RESULTS_HI
        .endm

        .macro fixture_end
        li      $t0, DONE_MARK
        put     $t0
1:      j       1b
        nop
        .endm

        /* Sends the words from `commands` up to `commands_end` to the GP0
           port (0x1F801810) by CPU stores. */
        .macro gp0_send_commands
        la      $t0, commands
        la      $t1, commands_end
        lui     $t2, 0x1F80
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0x1810($t2)
        bne     $t0, $t1, 1b
        nop
        .endm
