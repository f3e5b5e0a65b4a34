/* The game's start and its calls into the BIOS: each call loads the
   table's address into t2 and the function number into t1 and jumps
   there, as the console's programs do. */
        .set noreorder
        .set noat

#define CALL(table, name, number) \
        .globl name; \
        .type name, @function; \
name:   addiu $10, $0, table; \
        jr $10; \
        addiu $9, $0, number; \
        .size name, . - name

        .section .text.start, "ax"
        .globl _start
        .type _start, @function
_start:
        addiu   $29, $29, -24
        jal     main
        nop
        jal     exit
        or      $4, $2, $0
1:      b       1b
        nop
        .size _start, . - _start

        .text
CALL(0xA0, open, 0x00)
CALL(0xA0, lseek, 0x01)
CALL(0xA0, read, 0x02)
CALL(0xA0, write, 0x03)
CALL(0xA0, close, 0x04)
CALL(0xA0, exit, 0x06)
CALL(0xA0, printf, 0x3F)
CALL(0xA0, FlushCache, 0x44)
CALL(0xA0, GPU_dw, 0x46)
CALL(0xA0, SendGP1Command, 0x48)
CALL(0xA0, GPU_cw, 0x49)
CALL(0xA0, send_gpu_linked_list, 0x4B)
CALL(0xA0, gpu_sync, 0x4E)
CALL(0xA0, _bu_init, 0x55)
CALL(0xA0, CdGetLbn, 0xA4)
CALL(0xB0, OpenEvent, 0x08)
CALL(0xB0, WaitEvent, 0x0A)
CALL(0xB0, TestEvent, 0x0B)
CALL(0xB0, EnableEvent, 0x0C)
CALL(0xB0, InitPAD, 0x12)
CALL(0xB0, StartPAD, 0x13)
CALL(0xB0, InitCARD, 0x4A)
CALL(0xB0, StartCARD, 0x4B)
CALL(0xB0, _get_errno, 0x54)
CALL(0xB0, ChangeClearPAD, 0x5B)

/* The runtime answers system calls 1 and 2. */
        .globl EnterCriticalSection
        .type EnterCriticalSection, @function
EnterCriticalSection:
        addiu   $4, $0, 1
        syscall
        jr      $31
        nop
        .size EnterCriticalSection, . - EnterCriticalSection

        .globl ExitCriticalSection
        .type ExitCriticalSection, @function
ExitCriticalSection:
        addiu   $4, $0, 2
        syscall
        jr      $31
        nop
        .size ExitCriticalSection, . - ExitCriticalSection
