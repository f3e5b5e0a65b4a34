/* printf's conversions, the console functions and the file functions on
   the console. */
#include "bios.h"

/* Each call prints its results as text, so spacing inside the brackets is part of what is tested;
   RESULTS is not written. The formatted lines come first, then single characters and strings, then
   the file functions, first on descriptor 1 and last on one opened for tty:. */
int main(void) {
    printf("[%d] [%i] [%u] [%x] [%X] [%o] [%c] [%s] [%%]\n", -42, 17, 3000000000u, 0xBEEF, 0xBEEF, 8, 'Q', "text");
    printf("[%5d] [%-5d] [%05d] [%-05d] [%3d]\n", 42, 42, 42, 42, 12345);
    printf("[%.3d] [%8.3d] [%-8.3d] [%08.3d] [%.0d]\n", 7, 7, 7, 7, 0);
    printf("[%08x] [%8X] [%-8x]\n", 0x1234u, 0xABCu, 0xFu);
    /* A star takes its number from the arguments before the value: %*d uses 6 as the width for 9,
       %-*d uses 4 for 9, and %.*s uses 3, which cuts abcdef to abc. */
    printf("[%10s] [%-10s] [%.2s] [%*d] [%-*d] [%.*s]\n", "right", "left", "cut", 6, 9, 4, 9, 3, "abcdef");
    printf("[%p] [%ld] [%hd] [%s]\n", (void*)0x80010000, 123456L, 77, (char*)NULL);
    printf("[%d] [%u] [%x]\n", (int)0x80000000u, 0u, 0u);
    /* Flags after the width, the alternate form, signs and sizes. */
    printf("[%2-d] [%#10x] [%-08.3d] [%*d] [%#o] [%#X] [%+d] [% d] [%+5d]\n", 5, 0xBEEFu, 7, 4, 3, 8u, 0xABCu, 12, 12, -3);
    /* The -1 given to %.*d is a negative precision, which standard C treats as no precision at
       all. */
    printf("[%#010x] [%-#8x] [%0*d] [%.*d] [%#x] [%lu] [%hx] [%Ld] [%+ d] [%#.3o] [%5.0d] [%-+5d] [%05d]\n", 0xBEEFu,
           0x1Fu, 5, 42, -1, 42, 0u, 99ul, 0x1234, -6, 7, 8u, 0, 3, -42);
    printf("[%-*.*s] [%+u] [%#c] [%10.4x] [%0-4d] [%4.-3d]\n", 6, 2, "xyz", 5u, 'k', 0xABu, 9, 8);
    /* The text is 9 characters long with its newline, the count that standard printf returns. */
    const int n = printf("count me\n");
    printf("printf returned %d\n", n);
    putchar('p');
    putchar('\n');
    puts("puts adds a newline");
    b_puts("B0 puts too");
    write(1, "write to fd 1\n", 14);
    b_write(1, "B0 write\n", 9);
    putc('c', 1);
    putc('\n', 1);
    printf("isatty: %d %d\n", isatty(1), isatty(9));
    printf("getchar without input: %d\n", getchar());
    char line[16];
    printf("gets without input: %d\n", gets(line) == NULL);
    printf("write to a closed fd: %d errno %d\n", write(7, "x", 1), (int)_get_errno());
    printf("open unknown device: %d errno %d\n", open("nodev:x", 1), (int)_get_errno());
    const int fd = open("tty:", 2);
    printf("open tty: %d\n", fd);
    write(fd, "through the new fd\n", 19);
    printf("close: %d, again: %d\n", close(fd), close(fd));
    return 0;
}
