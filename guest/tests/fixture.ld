/* Bare fixture programs: linked above the game code window, results in a
   fixed RAM area the tests read back from the RAM dump. */
ENTRY(_start)
SECTIONS
{
    . = 0x80100000;
    .text : { *(.text.start) *(.text*) }
    .rodata : { *(.rodata*) }
    .data : { *(.data*) *(.sdata*) }
    _gp = ALIGN(16) + 0x7FF0;
    .bss : { *(.sbss*) *(.bss*) *(COMMON) }
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
