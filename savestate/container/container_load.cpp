// Loading a state in two passes. The first reads every chunk header, checks
// each known chunk's length rule before inflating it (at most 64 MiB in
// all), inflates and checks the payloads; nothing of the machine changes
// until all of them passed. The second applies them in file order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "core/bus/code_validity.h"
#include "core/bus/mem_arena.h"
#include "machine/machine.h"
#include "platform/le_bytes.h"
#include "savestate/container/container_internal.h"
#include "savestate/container/savestate_container.h"

namespace {

// Takes a container from file or memory through validation, unpacking and application to the
// machine. boot_state reads the file into a buffer and passes it to savestate_load, which checks
// the header, lets read_chunks fill one slot per chunk in the file, asks complete whether the
// required ids were seen, and only then runs apply_chunks. A slot's data points either into the
// caller's buffer or at its own inflated copy, so that buffer must stay alive until the slots have
// been applied.
struct ChunkSlot {
    u32 id;
    const u8* data;   // into the container, or `owned`
    u64 length;
    u8* owned;        // the inflated payload
};

struct LoadTimes {
    double inflate, ram, vram, spuram, other;
};

// The upper bound also keeps the shifts 1u << id within the 32 bits of the seen mask.
bool known(u32 id) { return id >= 1 && id <= CHUNK_LAST; }

// Inflates a compressed payload after its raw length passed the rules.
bool inflate(ChunkSlot* slot, const u8* payload, u64 length, u64* inflated_total) {
    if (length < 4) return false;
    const u32 raw = le_get_u32(payload);
    // The raw length comes from the file, so it is tested before it sizes an allocation; 0 is
    // refused as well.
    if (raw == 0 || raw > SAVESTATE_MAX_BYTES || !container_length_ok(slot->id, raw)) return false;
    *inflated_total += raw;
    if (*inflated_total > SAVESTATE_MAX_BYTES) return false;
    // The slot owns the buffer from here on, so the failure returns below need no free: free_slots
    // releases it.
    slot->owned = (u8*)std::malloc(raw);
    if (!slot->owned) return false;
    uLongf out = raw;
    // A stream that ends early can still return Z_OK with a smaller out, hence the second
    // comparison; one that is too long for the buffer fails in uncompress itself.
    if (uncompress(slot->owned, &out, payload + 4, (uLong)(length - 4)) != Z_OK || out != raw) return false;
    slot->data = slot->owned;
    slot->length = raw;
    return true;
}

// First pass over `count` chunks; fills `slots` and the ids seen.
bool read_chunks(const u8* data, u64 size, u32 count, ChunkSlot* slots, u32* seen, double* inflate_ms) {
    u64 at = SAVESTATE_HEADER_SIZE, inflated = 0;
    for (u32 i = 0; i < count; ++i) {
        // The offset never passes size, so this subtraction cannot wrap. It starts at 36, which
        // the header check guarantees is present, and moves only over bytes already found to be
        // there.
        if (size - at < SAVESTATE_CHUNK_HEADER_SIZE) return false;
        const u32 id = le_get_u32(data + at), flags = le_get_u32(data + at + 4);
        const u64 length = le_get_u64(data + at + 8);
        at += SAVESTATE_CHUNK_HEADER_SIZE;
        // The length is compared with what is left instead of being added to the offset, where a
        // huge 64-bit value could wrap. With size 60, the first header ends at 52, so a length of
        // 9 is refused.
        if (length > SAVESTATE_MAX_BYTES || length > size - at || flags > 1) return false;
        const u8* payload = data + at;
        at += length;
        // The slot keeps the zero id from calloc, which apply_chunks takes as the sign to pass
        // over it.
        if (!known(id)) continue;   // skipped unread
        ChunkSlot* s = &slots[i];
        s->id = id;
        if (flags == 1) {
            const double t0 = container_now_ms();
            const bool ok = inflate(s, payload, length, &inflated);
            *inflate_ms += container_now_ms() - t0;
            if (!ok) return false;
        } else {
            if (!container_length_ok(id, length)) return false;
            s->data = payload;
            s->length = length;
        }
        if (!container_payload_ok(id, s->data, s->length)) return false;
        if (id == CHUNK_BOOT_POINT && (*seen & (1u << id))) return false;
        *seen |= 1u << id;
    }
    return true;
}

// Ids 1 to 15 are required in any version, the arenas only when this run has some, and the boot
// point from version 9 on. The other ids are optional here.
bool complete(u32 seen, u32 version) {
    for (u32 id = 1; id <= 15; ++id)
        if (!(seen & (1u << id))) return false;
    if (mem_arena_state_size() != 0 && !(seen & (1u << CHUNK_ARENAS))) return false;
    return version < 9 || (seen & (1u << CHUNK_BOOT_POINT));
}

bool apply_chunks(const ChunkSlot* slots, u32 count, CpuContext* ctx, LoadTimes* t) {
    for (u32 i = 0; i < count; ++i) {
        const ChunkSlot& s = slots[i];
        if (!s.id) continue;
        const double t0 = container_now_ms();
        const bool ok = container_apply_chunk(container_find_chunk(s.id), s.id, s.data, s.length, ctx);
        const double dt = container_now_ms() - t0;
        (s.id == CHUNK_RAM ? t->ram : s.id == CHUNK_VRAM ? t->vram : s.id == CHUNK_SPU_RAM ? t->spuram : t->other) += dt;
        if (!ok) return false;
    }
    return true;
}

void free_slots(ChunkSlot* slots, u32 count) {
    // Slots that point into the container have a null owned pointer, which free ignores.
    for (u32 i = 0; i < count; ++i) std::free(slots[i].owned);
    std::free(slots);
}

}  // namespace

bool savestate_load(const u8* data, u64 size, u32 bios_id, u32 entry, CpuContext* ctx, bool* began_applying) {
    const double start = container_now_ms();
    if (began_applying) *began_applying = false;
    char reason[256];
    if (!savestate_validate_header(data, size, bios_id, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
        return false;
    }
    const u32 version = le_get_u32(data + 4), count = le_get_u32(data + 28);
    if (count < 1 || count > SAVESTATE_MAX_CHUNKS) return false;
    // Zeroed memory matters: untouched slots must show id 0 and no owned buffer, even when the
    // first pass stops halfway.
    ChunkSlot* slots = (ChunkSlot*)std::calloc(count, sizeof(ChunkSlot));
    if (!slots) return false;
    u32 seen = 0;
    LoadTimes t{};
    bool ok = read_chunks(data, size, count, slots, &seen, &t.inflate) && complete(seen, version);
    // Set before the first chunk is applied, so a refusal by the very first owner is still
    // reported as having begun.
    if (ok && began_applying) *began_applying = true;
    ok = ok && apply_chunks(slots, count, ctx, &t);
    free_slots(slots, count);
    if (!ok) return false;
    // Reached only when no chunk was refused.
    mem_rescan_after_state_load();
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 t.inflate, t.ram, t.vram, t.spuram, t.other, container_now_ms() - start, (size_t)size);
    return true;
}

bool boot_state(const char* path, u32 bios_id, u32 entry, CpuContext* ctx, bool* began_applying) {
    if (began_applying) *began_applying = false;
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
        return false;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // A failed seek or tell leaves size at -1, which the signed comparison catches before the cast
    // to u64.
    if (size < (long)SAVESTATE_HEADER_SIZE || (u64)size > SAVESTATE_MAX_BYTES) {
        std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", size, path);
        std::fclose(f);
        return false;
    }
    u8* buf = (u8*)std::malloc((size_t)size);
    const bool read = buf && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buf, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    const bool ok = read && savestate_load(buf, (u64)size, bios_id, entry, ctx, began_applying);
    std::free(buf);
    return ok;
}
