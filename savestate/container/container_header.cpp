// The header check: which run may load a state. The memory-profile key
// ties a state to the mod arenas' fill, the RAM mode and the build.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bus/mem_arena.h"
#include "core/bus/memory.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"

namespace {

// Compares the nine words at the start of a state with this run, and builds the profile key that
// the writer stores as the last of them. A null, short, oversized or wrong-profile state is
// refused at once, while the remaining mismatches are gathered so that one reason string can name
// several. The key is an XOR of three values, so XORing a stored key with this run's parts gives 0
// on a match.
u32 ram_mode_tag(void) { return mem_is_8mb() ? SAVESTATE_RAM_8MB_TAG : 0; }

// Appends one reason, comma-separated; one that does not fit is dropped.
__attribute__((format(printf, 3, 4))) void add_reason(char* out, size_t size, const char* fmt, ...) {
    if (!out || size == 0) return;
    char one[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(one, sizeof one, fmt, ap);
    va_end(ap);
    // The separator counts towards the space needed, and the terminating NUL must fit too. With
    // size 256 and 250 characters used, a 4-character reason fits (255), but one of 5 reaches 256
    // and is dropped whole.
    const size_t used = std::strlen(out);
    const size_t need = (used ? 1 : 0) + std::strlen(one);
    if (used + need >= size) return;
    std::snprintf(out + used, size - used, "%s%s", used ? "," : "", one);
}

}  // namespace

u32 savestate_profile_key(void) { return mem_arena_state_check() ^ ram_mode_tag() ^ SAVESTATE_BUILD_IDENTITY; }

bool savestate_validate_header(const u8* data, u64 size, u32 bios_id, u32 entry, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    bool ok = true;
    // Hands its argument back so the test can sit inside an if, and clears ok for good on the
    // first mismatch.
    auto fail = [&](bool bad) { ok = ok && !bad; return bad; };
    if (!data || size < SAVESTATE_HEADER_SIZE) {
        add_reason(reason, reason_size, "missing_or_truncated");
        return false;
    }
    if (size > SAVESTATE_MAX_BYTES) {
        add_reason(reason, reason_size, "too_large");
        return false;
    }
    u32 w[9];
    for (u32 i = 0; i < 9; ++i) w[i] = le_get_u32(data + 4 * i);
    if (fail(w[0] != SAVESTATE_MAGIC)) add_reason(reason, reason_size, "magic=%08X(want %08X)", w[0], SAVESTATE_MAGIC);
    const u32 diff = mem_arena_state_check() ^ ram_mode_tag() ^ w[8] ^ SAVESTATE_BUILD_IDENTITY;
    if (diff != 0) {
        if (diff == SAVESTATE_RAM_8MB_TAG) {
            // The differing tag means the state has the other RAM mode: a 2 MiB run reports
            // main_ram=8MiB(want 2MiB).
            const u32 here = mem_is_8mb() ? 8 : 2;
            add_reason(reason, reason_size, "main_ram=%uMiB(want %uMiB)", here == 8 ? 2u : 8u, here);
        } else {
            add_reason(reason, reason_size, "enhancement_memory_layout_or_execution_profile");
        }
        return false;
    }
    if (fail(w[1] < SAVESTATE_MIN_VERSION || w[1] > SAVESTATE_VERSION))
        add_reason(reason, reason_size, "version=%u(want %u..%u)", w[1], SAVESTATE_MIN_VERSION, SAVESTATE_VERSION);
    if (fail(w[2] != bios_id)) add_reason(reason, reason_size, "bios=%08X(want %08X)", w[2], bios_id);
    if (fail(w[3] != entry)) add_reason(reason, reason_size, "entry=%08X(want %08X)", w[3], entry);
    if (fail(w[4] != SAVESTATE_CODEGEN_HASH))
        add_reason(reason, reason_size, "codegen_hash=%08X(want %08X)", w[4], SAVESTATE_CODEGEN_HASH);
    if (fail(w[5] != SAVESTATE_ABI_TAG))
        add_reason(reason, reason_size, "abi_tag=%d(want %d)", (int)w[5], (int)SAVESTATE_ABI_TAG);
    if (fail(w[6] != SAVESTATE_CODEGEN_VERSION))
        add_reason(reason, reason_size, "codegen_ver=%u(want %u)", w[6], SAVESTATE_CODEGEN_VERSION);
    return ok;
}
