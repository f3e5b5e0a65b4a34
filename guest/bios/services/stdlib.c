/* Numbers, rand and qsort (A:0A, 0C-12, 2F-31). */
#include "services.h"

/* A digit's value in bases up to 36; other characters give 9999999, more
   than any base, so number parsers stop there. */
int bios_todigit(int c) {
    /* Letters start at 10 in either case, so 'f' and 'F' both give 15. */
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 9999999;
}

static int is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/* Parses an unsigned magnitude; *negative tells whether a '-' came first. */
static u32 parse_number(const char* s, char** end, int base, int* negative) {
    const char* p = s;
    *negative = 0;
    if (!p) {
        if (end) *end = NULL;
        return 0;
    }
    while (is_space(*p)) ++p;
    if (*p == '-' || *p == '+') *negative = *p++ == '-';
    /* The prefix is taken only when a hex digit follows it. "0x1F" in base 0 or 16 gives 31, while
       "0xg" gives 0 and stops at the 'x'. */
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && bios_todigit(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    u32 v = 0;
    const char* digits = p;
    /* A base outside 2 to 36 reads no digits, so the result is 0 and *end is the original s. */
    if (base >= 2 && base <= 36) {
        /* The sum wraps modulo 2^32 on overflow; it is not clamped to a limit. */
        for (int d; (d = bios_todigit(*p)) < base; ++p) v = v * (u32)base + (u32)d;
    }
    /* Without a single digit *end goes back to s itself, before the skipped spaces and sign, so a
       caller can tell "no number" from a parsed 0. */
    if (end) *end = (char*)(p == digits ? s : p);
    return v;
}

u32 bios_strtoul(const char* s, char** end, int base) {
    int negative;
    const u32 v = parse_number(s, end, base, &negative);
    return negative ? (u32)-v : v;
}

s32 bios_strtol(const char* s, char** end, int base) {
    int negative;
    const u32 v = parse_number(s, end, base, &negative);
    return negative ? -(s32)v : (s32)v;
}

s32 bios_abs(s32 v) { return v < 0 ? -v : v; }

s32 bios_atoi(const char* s) { return bios_strtol(s, NULL, 10); }

/* Stores the number at *out and returns where parsing stopped. */
char* bios_atob(const char* s, s32* out) {
    char* end;
    const s32 v = bios_strtol(s, &end, 10);
    if (out) *out = v;
    return end;
}

static u32 s_rand_state = 1;

int bios_rand(void) {
    /* A linear congruential step modulo 2^32. From the initial state 1 it gives 0x41C67EA6, and
       the call returns bits 16 to 30, 0x41C6 or 16838. */
    s_rand_state = s_rand_state * 0x41C64E6Du + 0x3039u;
    return (int)((s_rand_state >> 16) & 0x7FFF);
}

void bios_srand(u32 seed) { s_rand_state = seed; }

static void swap_bytes(u8* a, u8* b, size_t n) {
    while (n--) {
        const u8 t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Heapsort: no recursion and no extra memory, whatever the input. */
static void sift_down(u8* base, size_t root, size_t count, size_t width, int (*cmp)(const void*, const void*)) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= count) return;
        /* Picks the larger child; the bound check comes first because the last parent may have
           only one. */
        if (child + 1 < count && cmp(base + child * width, base + (child + 1) * width) < 0) ++child;
        if (cmp(base + root * width, base + child * width) >= 0) return;
        swap_bytes(base + root * width, base + child * width, width);
        root = child;
    }
}

void bios_qsort(void* base, size_t count, size_t width, int (*cmp)(const void*, const void*)) {
    /* Fewer than two elements are already sorted, and this also keeps count - 1 below from
       wrapping at 0. */
    if (!base || !cmp || count < 2 || width == 0) return;
    u8* b = base;
    /* Builds a max-heap from the last parent up to the root; for 5 elements i takes 1, then 0. */
    for (size_t i = count / 2; i-- > 0;) sift_down(b, i, count, width, cmp);
    /* Each pass moves the largest element to the end of the heap and repairs the shorter heap.
       Equal elements may change their order. */
    for (size_t end = count - 1; end > 0; --end) {
        swap_bytes(b, b + end * width, width);
        sift_down(b, 0, end, width, cmp);
    }
}
