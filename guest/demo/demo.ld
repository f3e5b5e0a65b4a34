/* The game's layout: the EXE loads at 0x80010000 and its code lies in the
   game code window (0x80011540..0x80063814), so the image starts with the
   identity block and its padding, code follows at the window's start,
   then the data. */
ENTRY(_start)
SECTIONS
{
    . = 0x80010000;
    .lead : { KEEP(*(.lead)) . = 0x1540; }
    .text 0x80011540 : { *(.text.start) *(.text*) }
    _code_end = .;
    ASSERT(_code_end <= 0x80063814, "the game's code leaves the game code window")
    .rodata : { *(.rodata*) }
    .data : { *(.data*) *(.sdata*) }
    _gp = ALIGN(16) + 0x7FF0;
    .bss : { *(.sbss*) *(.bss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
