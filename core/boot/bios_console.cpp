/*
 * Copies console text the guest has written since the last call out of a ring in guest RAM, with
 * the guest's running count as write position and the reader's count as read position.
 */
#include "core/boot/bios_console.h"

#include <algorithm>
#include <cstring>

#include "core/bus/memory.h"

namespace {
constexpr u32 RING = 0xC000;
constexpr u32 RING_BYTES = 0xFFC;
constexpr u32 EXIT_CODE_WORD = 0xBFFC;

u32 ram_word(u32 physical) {
    u32 w;
    std::memcpy(&w, mem_get_ram() + physical, 4);
    return w;
}
}  // namespace

void bios_console_take(BiosConsoleReader* r, std::string* out) {
    const u32 count = ram_word(RING);
    if (count < r->taken) r->taken = 0;
    // With count 5000 and taken 0, taken becomes 908.
    if (count - r->taken > RING_BYTES) r->taken = count - RING_BYTES;
    const char* bytes = reinterpret_cast<const char*>(mem_get_ram() + RING + 4);
    while (r->taken != count) {
        const u32 at = r->taken % RING_BYTES;
        const u32 n = std::min(count - r->taken, RING_BYTES - at);
        out->append(bytes + at, n);
        r->taken += n;
    }
}

u32 bios_console_exit_code(void) { return ram_word(EXIT_CODE_WORD); }
