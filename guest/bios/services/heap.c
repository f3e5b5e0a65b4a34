/* The program heap (A:33-39) and the kernel's memory pool (B:00-01, the
   pool the kernel tables come from): first fit over blocks with an 8-byte
   header, neighbouring free blocks merged as the search passes them. */
#include "services.h"

typedef struct Heap {
    u32 start, end;   /* 0 when not set up */
} Heap;

typedef struct BlockHeader {
    u32 size;   /* whole block, header included, a multiple of 8 */
    u32 used;
} BlockHeader;

#define HEADER_SIZE 8u
#define MIN_SPLIT 16u

static Heap s_heap;
static Heap s_kernel_pool;

static void heap_init(Heap* h, u32 base, u32 size) {
    const u32 start = (base + 7u) & ~7u;
    const u32 end = (base + size) & ~7u;
    if (size == 0 || end <= start || end - start < MIN_SPLIT) {
        h->start = h->end = 0;
        return;
    }
    h->start = start;
    h->end = end;
    BlockHeader* b = (BlockHeader*)start;
    b->size = end - start;
    b->used = 0;
}

static void* heap_alloc(Heap* h, size_t n) {
    if (!h->start || n == 0 || n > h->end - h->start) return NULL;
    const u32 need = ((n + 7u) & ~7u) + HEADER_SIZE;
    for (u32 at = h->start; at < h->end;) {
        BlockHeader* b = (BlockHeader*)at;
        if (b->size < HEADER_SIZE || b->size > h->end - at) return NULL;   /* overwritten */
        if (!b->used) {
            /* Take in the free blocks that follow. */
            while (at + b->size < h->end) {
                BlockHeader* next = (BlockHeader*)(at + b->size);
                if (next->used) break;
                b->size += next->size;
            }
            if (b->size >= need) {
                if (b->size - need >= MIN_SPLIT) {
                    BlockHeader* rest = (BlockHeader*)(at + need);
                    rest->size = b->size - need;
                    rest->used = 0;
                    b->size = need;
                }
                b->used = 1;
                return (void*)(at + HEADER_SIZE);
            }
        }
        at += b->size;
    }
    return NULL;
}

/* The header of a block the heap handed out, or null. */
static BlockHeader* heap_block(Heap* h, void* p) {
    const u32 at = (u32)p - HEADER_SIZE;
    if (!p || !h->start || ((u32)p & 7u) || at < h->start || at >= h->end) return NULL;
    BlockHeader* b = (BlockHeader*)at;
    return b->used ? b : NULL;
}

static void heap_free(Heap* h, void* p) {
    BlockHeader* b = heap_block(h, p);
    if (b) b->used = 0;
}

void bios_init_heap(void* base, size_t size) { heap_init(&s_heap, (u32)base, size); }

void* bios_malloc(size_t n) { return heap_alloc(&s_heap, n); }

void bios_free(void* p) { heap_free(&s_heap, p); }

void* bios_calloc(size_t count, size_t size) {
    if (size && count > 0xFFFFFFFFu / size) return NULL;
    void* p = heap_alloc(&s_heap, count * size);
    if (p) bios_memset(p, 0, count * size);
    return p;
}

void* bios_realloc(void* p, size_t n) {
    if (!p) return heap_alloc(&s_heap, n);
    BlockHeader* b = heap_block(&s_heap, p);
    if (!b) return NULL;
    if (n == 0) {
        b->used = 0;
        return NULL;
    }
    const u32 have = b->size - HEADER_SIZE;
    if (n <= have) return p;
    void* q = heap_alloc(&s_heap, n);
    if (!q) return NULL;
    bios_memcpy(q, p, have);
    b->used = 0;
    return q;
}

void kernel_pool_init(u32 base, u32 size) { heap_init(&s_kernel_pool, base, size); }

void* alloc_kernel_memory(size_t n) { return heap_alloc(&s_kernel_pool, n); }

void free_kernel_memory(void* p) { heap_free(&s_kernel_pool, p); }
