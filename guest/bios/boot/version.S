/* The version text at the end of the ROM (0xBFC7FF32). The build's
   variant image (another CRC-32, the same code) gives another one. */
#ifndef BIOS_VERSION_TEXT
#define BIOS_VERSION_TEXT "OpenBIOS 1.0 corvane"
#endif
        .section .version, "a", @progbits
        .asciz  BIOS_VERSION_TEXT
