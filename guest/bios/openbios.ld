/* The 512 KiB image. Code of each region comes from its folder's objects:
   boot/ and services/ run from ROM (0xBFC00000), shell/ is copied to
   0x80030000 and kernel/ to RAM 0x500. The A0/B0/C0 tables and the
   initialised data live in RAM with their images in ROM. The link fails
   when a region overflows. */
OUTPUT_ARCH(mips)
ENTRY(reset)

/* The translator follows a call's return path even when the callee never
   returns, so the last call of a region's code must be followed by code:
   each region's code ends with this return, and its read-only data comes
   after it. */
TEXT_END_GUARD = 0x03E00008;   /* jr ra (the nop of its delay slot follows) */

SECTIONS
{
    .boot 0xBFC00000 : AT(0xBFC00000)
    {
        KEEP(*(.reset))
        . = 0x100;
        KEEP(*(.sysinfo))
        . = 0x180;
        KEEP(*(.bev))
        . = 0x200;
        */boot/*.o(.text .text.*)
        LONG(TEXT_END_GUARD) LONG(0)
        */boot/*.o(.rodata .rodata.*)
    }
    ASSERT(. <= 0xBFC0A500, "the boot code overflows into the shell")

    .shell 0x80030000 : AT(0xBFC0A500)
    {
        __shell_start = .;
        KEEP(*(.shell.entry))
        */shell/*.o(.text .text.*)
        LONG(TEXT_END_GUARD) LONG(0)
        */shell/*.o(.rodata .rodata.*)
        __shell_end = .;
    }
    __shell_lma = LOADADDR(.shell);
    ASSERT(SIZEOF(.shell) <= 0x13D44, "the shell is larger than its window")

    .kernel 0x00000500 : AT(0xBFC1E4D4)
    {
        KEEP(*(.kernel.first))
        */kernel/*.o(.text .text.*)
        LONG(TEXT_END_GUARD) LONG(0)
        */kernel/*.o(.rodata .rodata.*)
        ASSERT(. <= 0x46A0, "the kernel is larger than its window");
        . = 0x46A0;
    }

    .a0_table 0x80000200 : AT(0xBFC22B80) { KEEP(*(.a0_table)) }
    .b0_table 0x80004BA0 : AT(0xBFC22E80) { KEEP(*(.b0_table)) }
    .c0_table 0x80004D20 : AT(0xBFC23000) { KEEP(*(.c0_table)) }
    __a0_table_lma = LOADADDR(.a0_table);
    __b0_table_lma = LOADADDR(.b0_table);
    __c0_table_lma = LOADADDR(.c0_table);
    ASSERT(SIZEOF(.a0_table) == 0x300 && SIZEOF(.b0_table) == 0x180 && SIZEOF(.c0_table) == 0x80,
           "a table has the wrong size")

    .data 0x80004DA0 : AT(0xBFC23080)
    {
        __data_start = .;
        *(.data .data.*)
        . = ALIGN(4);
        __data_end = .;
    }
    __data_lma = LOADADDR(.data);
    ASSERT(__data_lma + SIZEOF(.data) <= 0xBFC23400, "the initialised data overflows its ROM image")

    .bss (NOLOAD) : ALIGN(8)
    {
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
    }
    ASSERT(. <= 0x80006000, "the kernel data reaches the exception stack")

    .bss_hi 0x80008000 (NOLOAD) :
    {
        *(.bss_hi)
    }
    ASSERT(. <= 0x8000BFF0, "the large buffers reach the exit code word")

    .services 0xBFC23400 : AT(0xBFC23400)
    {
        KEEP(*(.services.first))
        */services/*.o(.text .text.*)
        LONG(TEXT_END_GUARD) LONG(0)
        */services/*.o(.rodata .rodata.*)
    }
    ASSERT(. <= 0xBFC40000, "the ROM services overflow their area")

    .version 0xBFC7FF32 : AT(0xBFC7FF32) { KEEP(*(.version)) }

    /* The build names these two to the translator by address. */
    ASSERT(custom_exit_jump == 0x500, "custom_exit_jump must open the kernel window")
    ASSERT(bios_longjmp == 0xBFC23400, "bios_longjmp must open the ROM services")

    /DISCARD/ : { *(.reginfo) *(.mdebug.*) *(.rel.dyn) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.eh_frame*) }
}
