/* The console: standard output ends in the TTY ring in RAM (0xC000: a
   count of every byte ever written, then 0xFFC bytes holding byte n at
   n mod 0xFFC), which the runtime's host side reads. There is no console
   input: reads find nothing. */
#include "services.h"
#include "bios_layout.h"

void tty_ring_write(const char* s, u32 n) {
    volatile u32* count = (volatile u32*)TTY_RING;
    volatile u8* bytes = (volatile u8*)(TTY_RING + 4);
    u32 c = *count;
    u32 at = c % TTY_RING_BYTES;
    for (u32 i = 0; i < n; ++i) {
        bytes[at] = (u8)s[i];
        if (++at == TTY_RING_BYTES) at = 0;
    }
    *count = c + n;
}

int bios_putchar(int c) {
    const char ch = (char)c;
    file_write(1, &ch, 1);
    return (u8)ch;
}

int bios_getchar(void) {
    char ch;
    return file_read(0, &ch, 1) == 1 ? (u8)ch : -1;
}

/* Reads a line without its end; null when there is no input at all. */
char* bios_gets(char* dst) {
    if (!dst) return NULL;
    u32 n = 0;
    for (;;) {
        const int c = bios_getchar();
        if (c < 0) {
            if (n == 0) return NULL;
            break;
        }
        if (c == '\n' || c == '\r') break;
        dst[n++] = (char)c;
    }
    dst[n] = 0;
    return dst;
}

int bios_puts(const char* s) {
    if (!s) return 0;
    file_write(1, s, bios_strlen(s));
    file_write(1, "\n", 1);
    return 1;
}
