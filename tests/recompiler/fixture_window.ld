/* The guest/tests fixture programs relinked inside the game code window
   (0x80011540..0x80063814), so that the game index of their translated
   modules reaches them. Otherwise the layout of guest/tests/fixture.ld,
   with the data on pages of its own. */
ENTRY(_start)
SECTIONS
{
    . = 0x80020000;
    .text : { *(.text.start) *(.text*) }
    .rodata : { *(.rodata*) }
    . = ALIGN(4096);   /* data in pages of its own, as in a game's executable */
    .data : { *(.data*) *(.sdata*) }
    _gp = ALIGN(16) + 0x7FF0;
    .bss : { *(.sbss*) *(.bss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
