/* String and memory functions (A:15-2E) with their standard meanings. */
#include "services.h"

char* bios_strcat(char* dst, const char* src) {
    if (!dst || !src) return dst;
    char* d = dst;
    while (*d) ++d;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

/* Appends at most n characters and then a terminator, so dst needs room for n + 1 bytes after its
   old text. */
char* bios_strncat(char* dst, const char* src, size_t n) {
    if (!dst || !src) return dst;
    char* d = dst;
    while (*d) ++d;
    while (n-- && *src) *d++ = *src++;
    *d = 0;
    return dst;
}

int bios_strcmp(const char* a, const char* b) {
    /* Two nulls are equal, and a single null sorts before any string. */
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    /* Compared as unsigned bytes, so characters from 0x80 up sort after ASCII. */
    return (int)(u8)*a - (int)(u8)*b;
}

int bios_strncmp(const char* a, const char* b, size_t n) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return (int)(u8)*a - (int)(u8)*b;
        /* Both strings end here, so bytes after the terminator are not looked at. */
        if (!*a) break;
    }
    return 0;
}

char* bios_strcpy(char* dst, const char* src) {
    if (!dst || !src) return NULL;
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

/* Writes exactly n bytes: a shorter src is padded with zeros, but one of n or more characters
   leaves dst without a terminator. */
char* bios_strncpy(char* dst, const char* src, size_t n) {
    if (!dst || !src) return NULL;
    char* d = dst;
    while (n && *src) {
        *d++ = *src++;
        --n;
    }
    while (n--) *d++ = 0;
    return dst;
}

size_t bios_strlen(const char* s) {
    if (!s) return 0;
    const char* p = s;
    while (*p) ++p;
    return (size_t)(p - s);
}

char* bios_strchr(const char* s, int c) {
    if (!s) return NULL;
    for (;; ++s) {
        /* Tested before the end check, so searching for 0 finds the terminator. */
        if (*s == (char)c) return (char*)s;
        if (!*s) return NULL;
    }
}

char* bios_strrchr(const char* s, int c) {
    if (!s) return NULL;
    const char* found = NULL;
    for (;; ++s) {
        if (*s == (char)c) found = s;
        if (!*s) return (char*)found;
    }
}

char* bios_strpbrk(const char* s, const char* set) {
    if (!s || !set) return NULL;
    for (; *s; ++s)
        if (bios_strchr(set, *s)) return (char*)s;
    return NULL;
}

size_t bios_strspn(const char* s, const char* set) {
    if (!s || !set) return 0;
    /* The loop must test s[n] itself, since bios_strchr would find the terminator in set and the
       count would run past the end. */
    size_t n = 0;
    while (s[n] && bios_strchr(set, s[n])) ++n;
    return n;
}

size_t bios_strcspn(const char* s, const char* set) {
    if (!s || !set) return 0;
    size_t n = 0;
    while (s[n] && !bios_strchr(set, s[n])) ++n;
    return n;
}

/* Where the next call with a null s resumes; null when no text is left. There is one such
   position, so two strings cannot be split in turns. */
static char* s_strtok_next;

char* bios_strtok(char* s, const char* set) {
    if (!set) return NULL;
    if (!s) s = s_strtok_next;
    if (!s) return NULL;
    /* Leading separators are skipped, so empty tokens are not returned: "a,,b" split at "," gives
       "a", then "b", then null. */
    s += bios_strspn(s, set);
    if (!*s) {
        s_strtok_next = NULL;
        return NULL;
    }
    char* end = s + bios_strcspn(s, set);
    if (*end) {
        *end = 0;
        s_strtok_next = end + 1;
    } else {
        s_strtok_next = NULL;
    }
    return s;
}

char* bios_strstr(const char* s, const char* sub) {
    if (!s || !sub) return NULL;
    /* An empty sub matches at the start, even when s is empty too. */
    if (!*sub) return (char*)s;
    const size_t n = bios_strlen(sub);
    for (; *s; ++s)
        if (*s == *sub && bios_strncmp(s, sub, n) == 0) return (char*)s;
    return NULL;
}

int bios_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
int bios_tolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

/* The source comes first here, the reverse of bios_memmove. */
void bios_bcopy(const void* src, void* dst, size_t n) { bios_memmove(dst, src, n); }

void bios_bzero(void* dst, size_t n) { bios_memset(dst, 0, n); }

int bios_bcmp(const void* a, const void* b, size_t n) { return bios_memcmp(a, b, n); }

void* bios_memcpy(void* dst, const void* src, size_t n) {
    if (!dst || !src) return dst;
    u8* d = dst;
    const u8* s = src;
    /* Whole words are copied only when both pointers are multiples of 4, as the CPU faults on
       misaligned word accesses. Seven aligned bytes go as one word and three bytes. bios_memmove
       relies on the copy running upwards. */
    if ((((u32)d | (u32)s) & 3) == 0) {
        for (; n >= 4; n -= 4, d += 4, s += 4) *(u32*)d = *(const u32*)s;
    }
    while (n--) *d++ = *s++;
    return dst;
}

void* bios_memset(void* dst, int c, size_t n) {
    if (!dst) return dst;
    u8* d = dst;
    if (((u32)d & 3) == 0) {
        /* Spreads the low byte of c over the word: 0xAB becomes 0xABAB, then 0xABABABAB. */
        u32 w = (u8)c;
        w |= w << 8;
        w |= w << 16;
        for (; n >= 4; n -= 4, d += 4) *(u32*)d = w;
    }
    while (n--) *d++ = (u8)c;
    return dst;
}

void* bios_memmove(void* dst, const void* src, size_t n) {
    if (!dst || !src) return dst;
    u8* d = dst;
    const u8* s = src;
    /* An upward copy reads each source byte before overwriting it when dst is not above src, or
       when the ranges do not overlap. */
    if (d <= s || d >= s + n) return bios_memcpy(dst, src, n);
    /* Here dst starts inside the source, so the copy runs from the last byte down; upwards it
       would overwrite bytes not yet read. */
    d += n;
    s += n;
    while (n--) *--d = *--s;
    return dst;
}

int bios_memcmp(const void* a, const void* b, size_t n) {
    if (!a || !b) return 0;
    const u8* p = a;
    const u8* q = b;
    for (; n; --n, ++p, ++q)
        if (*p != *q) return (int)*p - (int)*q;
    return 0;
}

void* bios_memchr(const void* s, int c, size_t n) {
    if (!s) return NULL;
    const u8* p = s;
    for (; n; --n, ++p)
        if (*p == (u8)c) return (void*)p;
    return NULL;
}
