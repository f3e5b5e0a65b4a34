/* The version text at the end of the ROM (0xBFC7FF32). */
        .section .version, "a", @progbits
        .asciz  "OpenBIOS 1.0 corvane"
