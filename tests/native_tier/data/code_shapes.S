# Code-shape fixtures of the candidate table's tests, one per 64 bytes; the
# build assembles them with mipsel-linux-gnu-as into code_shapes.bin.
        .set noreorder
        .set noat
        .text
# 0x000: a plain function: v0 += 1, return.
        addiu $v0, $v0, 1
        jr $ra
        nop
        .org 0x040
# 0x040: a branch-likely word.
        .set mips2
        beql $a0, $zero, 1f
        nop
1:      jr $ra
        nop
        .set mips1
        .org 0x080
# 0x080: a coprocessor condition branch.
        bc2f 1f
        nop
1:      jr $ra
        nop
        .org 0x0C0
# 0x0C0: a branch in a delay slot.
        beq $a0, $zero, 1f
        j 1f
        nop
1:      jr $ra
        nop
        .org 0x100
# 0x100: a REGIMM branch-likely (BLTZL).
        .set mips2
        bltzl $a0, 1f
        nop
1:      jr $ra
        nop
        .set mips1
        .org 0x140
# 0x140: every allowed branch and jump, each with a plain delay slot.
        bltz $a0, 1f
        nop
        bgez $a0, 1f
        nop
        bltzal $a0, 1f
        nop
        bgezal $a0, 1f
        nop
        beq $a0, $a1, 1f
        nop
        bne $a0, $a1, 1f
        nop
        blez $a0, 1f
        nop
        bgtz $a0, 1f
        nop
        jal 0x80012000
        nop
        jalr $a2
        nop
1:      jr $ra
        addiu $v0, $v0, 1
        .org 0x1C0
