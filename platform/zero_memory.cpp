/*
 * Splits the range into whole pages, dropped with madvise, and two ragged ends written by memset.
 */
#include "platform/zero_memory.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

void platform_zero_memory(void* p, size_t size) {
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t begin = (uintptr_t)p, end = begin + size;
    // The masks need a page size that is a power of two: with 4096, begin 0x1100 and end 0x5200
    // give 0x2000 and 0x5000.
    const uintptr_t inner_begin = (begin + page - 1) & ~(page - 1), inner_end = end & ~(page - 1);
    // Small tables, or a system that refuses: write the zeros.
    if (inner_end <= inner_begin + page || madvise((void*)inner_begin, inner_end - inner_begin, MADV_DONTNEED) != 0) {
        std::memset(p, 0, size);
        return;
    }
    std::memset(p, 0, inner_begin - begin);
    std::memset((void*)inner_end, 0, end - inner_end);
}
