/* String, memory, character and number functions of the BIOS. */
#include "bios.h"

/* The comparison functions promise only the sign of their result, so the printed text must not
   depend on its size. */
static int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int main(void) {
    char buf[64];
    char* end;

    strcpy(buf, "corvane");
    strcat(buf, " bios");
    printf("strcpy/strcat: [%s] %d\n", buf, (int)strlen(buf));
    strncat(buf, "!!!!", 2);
    printf("strncat: [%s]\n", buf);
    printf("strcmp: %d %d %d\n", sign(strcmp("abc", "abd")), sign(strcmp("abc", "abc")), sign(strcmp("b", "abc")));
    printf("strncmp: %d %d\n", sign(strncmp("abcx", "abcy", 3)), sign(strncmp("abcx", "abcy", 4)));
    /* Gives 1 if bytes compare as unsigned (128 against 1) and -1 if as signed (-128 against 1). */
    printf("strcmp high bytes: %d\n", sign(strcmp("\x80", "\x01")));

    /* The x filling makes the padding visible: strncpy writes a, b and three NULs, and buf[5]
       keeps its x. */
    memset(buf, 'x', sizeof buf);
    strncpy(buf, "ab", 5);
    printf("strncpy pads: %d %d %d %d %c\n", buf[0], buf[2], buf[3], buf[4], buf[5]);

    const char* s = "a,b;;c,d";
    printf("strchr: %s | strrchr: %s | index: %s | rindex: %s\n", strchr(s, ';'), strrchr(s, ','), index(s, 'c'),
           rindex(s, 'a'));
    printf("strchr nul: %d\n", strchr(s, 0) == s + strlen(s));
    printf("strpbrk: %s | strspn: %d | strcspn: %d\n", strpbrk(s, ";d"), (int)strspn("aaab", "a"),
           (int)strcspn("hello;x", ";"));
    printf("strstr: %s | %s\n", strstr("find the needle", "needle"), strstr("abc", "") );
    printf("strstr none: %d\n", strstr("abc", "abd") == NULL);

    /* An array, not a literal, because strtok writes NULs into it. Leading, doubled and trailing
       separators yield no empty tokens. */
    char tok[] = ",,one,two;;three,";
    printf("strtok:");
    for (char* t = strtok(tok, ",;"); t; t = strtok(NULL, ",;")) printf(" [%s]", t);
    printf("\n");

    printf("toupper/tolower: %c%c%c %c%c\n", toupper('a'), toupper('Z'), toupper('1'), tolower('Q'), tolower('q'));

    u8 a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = (u8)(i * 3);
    memcpy(b, a, 16);
    printf("memcpy/memcmp: %d\n", memcmp(a, b, 16));
    b[9] = 200;
    printf("memcmp order: %d %d\n", sign(memcmp(a, b, 16)), sign(memcmp(b, a, 16)));
    /* Stops at index 8, just before the changed byte, so the ranges are equal. */
    printf("bcmp: %d\n", bcmp(a, b, 9));
    /* The ranges overlap with the target higher, so a plain ascending copy would repeat 0 3; done
       rightly the row is 0 3 0 3 6 up to 27. */
    memmove(a + 2, a, 10);
    printf("memmove up:");
    for (int i = 0; i < 12; ++i) printf(" %d", a[i]);
    printf("\n");
    memmove(a, a + 3, 8);
    printf("memmove down:");
    for (int i = 0; i < 8; ++i) printf(" %d", a[i]);
    printf("\n");
    bcopy("ABCDEFGH", buf, 9);
    /* Shifts ABCDE up by one over itself, giving AABCDEGH. */
    bcopy(buf, buf + 1, 5);
    printf("bcopy overlap: %s\n", buf);
    bzero(buf, 4);
    printf("bzero: %d %d %c\n", buf[0], buf[3], buf[4]);
    printf("memchr: %d %d\n", (int)((u8*)memchr(b, 200, 16) - b), memchr(b, 201, 16) == NULL);

    printf("todigit: %d %d %d %d\n", todigit('7'), todigit('a'), todigit('Z'), todigit('!'));
    /* Base 0 takes the base from the prefix: 0x1F is 31 and 0777 is octal 511. In base 36, z is
       35. */
    printf("strtol: %d %d %d %d\n", (int)strtol("  -1234xyz", &end, 10), (int)strtol("0x1F", NULL, 0),
           (int)strtol("0777", NULL, 0), (int)strtol("z", NULL, 36));
    /* Printed by a separate call, because end is set while the previous call's arguments are
       evaluated. */
    printf("strtol end: [%s]\n", end);
    strtol("nothing", &end, 10);
    printf("strtol no digits: [%s]\n", end);
    /* 4000000000 is beyond the signed 32-bit range, so it tells strtoul from strtol. */
    printf("strtoul: %u %x\n", (u32)strtoul("4000000000", NULL, 10), (u32)strtoul("ffffffff", NULL, 16));
    printf("abs/labs: %d %d %d\n", abs(-5), abs(7), (int)labs(-100000));
    printf("atoi/atol: %d %d\n", atoi(" 42 "), (int)atol("-99"));
    int v = 0;
    /* The number comes back through v and the return value points at the unread rest, abc. */
    end = atob("123abc", &v);
    printf("atob: %d [%s]\n", v, end);

    /* The 16 bytes of a make four words, used four times over; the XOR with i makes the repeats
       differ. */
    for (int i = 0; i < 16; ++i) RESULTS[i] = ((u32*)a)[i & 3] ^ (u32)i;
    return 0;
}
