/* The heap, qsort and rand. */
#include "bios.h"

static u32 heap_area[2048];

static int by_value(const void* a, const void* b) {
    const int x = *(const int*)a, y = *(const int*)b;
    /* Compares instead of subtracting, which could overflow for values far apart. */
    return x < y ? -1 : x > y ? 1 : 0;
}

typedef struct Pair {
    short key;
    char tag[6];
} Pair;

/* The operands are swapped to sort from high to low; the short keys widen to int, so the
   difference cannot overflow. */
static int by_key_desc(const void* a, const void* b) { return ((const Pair*)b)->key - ((const Pair*)a)->key; }

int main(void) {
    InitHeap(heap_area, sizeof heap_area);
    u8* p = malloc(100);
    u8* q = malloc(200);
    printf("malloc: %d %d %d\n", p != NULL, q != NULL, q > p);
    printf("aligned: %d %d\n", ((u32)p & 3) == 0, ((u32)q & 3) == 0);
    memset(p, 0xAB, 100);
    memset(q, 0xCD, 200);
    free(p);
    /* 60 bytes fit in the 100 just freed at the front, so a first-fit search returns p's address
       again. */
    u8* r = malloc(60);
    printf("reuse freed block: %d\n", r == p);
    u32* z = calloc(10, 4);
    int zero = 1;
    for (int i = 0; i < 10; ++i) zero &= z[i] == 0;
    printf("calloc zeroed: %d\n", zero);
    u8* g = realloc(q, 400);
    /* Byte 199 is the last of the old block. From here on q is stale, and only g may be used. */
    printf("realloc keeps bytes: %d %d %d\n", g != NULL, g[0] == 0xCD, g[199] == 0xCD);
    u8* same = realloc(g, 100);
    printf("realloc smaller in place: %d\n", same == g);
    printf("too large: %d\n", malloc(sizeof heap_area) == NULL);
    free(r);
    free(z);
    free(same);
    free(NULL);
    /* Leaves 64 bytes for the heap's own bookkeeping; 8128 bytes in one piece can only be had if
       the freed blocks are joined again. */
    u8* all = malloc(sizeof heap_area - 64);
    printf("everything freed merges: %d\n", all != NULL);
    free(all);

    /* Negative numbers and a repeated 3 are included; sorted, the row starts -500 -7 -1 0 3 3. */
    int values[12] = {42, -7, 1000, 3, 3, 0, -500, 77, 12, 8, 9999, -1};
    qsort(values, 12, sizeof values[0], by_value);
    printf("qsort:");
    for (int i = 0; i < 12; ++i) printf(" %d", values[i]);
    printf("\n");
    Pair pairs[5] = {{3, "three"}, {1, "one"}, {5, "five"}, {2, "two"}, {4, "four"}};
    qsort(pairs, 5, sizeof pairs[0], by_key_desc);
    printf("qsort records:");
    for (int i = 0; i < 5; ++i) printf(" %s", pairs[i].tag);
    printf("\n");
    /* One element and none are the edge cases: the array must stay as sorted, and RESULTS below
       exposes any change. */
    qsort(values, 1, sizeof values[0], by_value);
    qsort(values, 0, sizeof values[0], by_value);

    srand(1);
    printf("rand:");
    for (int i = 0; i < 5; ++i) printf(" %d", rand());
    printf("\n");
    srand(12345);
    const int first = rand();
    srand(12345);
    printf("rand repeats: %d\n", rand() == first);

    for (int i = 0; i < 12; ++i) RESULTS[i] = (u32)values[i];
    return 0;
}
