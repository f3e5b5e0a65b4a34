/* The overlay: code only, from OVERLAY_ADDR (demo.h), its entry first,
   padded to whole 2048-byte sectors so the BIOS reads it straight into
   place by DMA. The game's functions it calls come from the game's ELF
   (--just-symbols); it has no data of its own. */
ENTRY(overlay_draw_sprites)
SECTIONS
{
    . = 0x80080000;
    .text : { KEEP(*(.text.entry)) *(.text*) *(.rodata*) . = ALIGN(2048); }
    _overlay_end = .;
    ASSERT(_overlay_end <= 0x80080000 + 0x4000, "the overlay outgrows OVERLAY_MAX")
    .data : { *(.data*) *(.sdata*) *(.sbss*) *(.bss*) *(COMMON) }
    ASSERT(SIZEOF(.data) == 0, "the overlay has data: it would not be on the disc")
    /DISCARD/ : { *(.reginfo) *(.MIPS.*) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
