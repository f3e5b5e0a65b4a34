// Writing a state: the header, then every chunk of the machine's list in
// its order, to a file or a memory sink. Chunks of 256 bytes and more are
// compressed with zlib level 1 unless the sink is raw.
#include <cstdlib>
#include <cstring>
#include <string>
#include <zlib.h>

#include "core/abi/cpu_context.h"
#include "core/bus/mem_arena.h"
#include "core/bus/memory.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "devices/timers.h"
#include "disc_audio/spu/spu.h"
#include "gpu/renderer/renderer.h"
#include "machine/machine.h"
#include "platform/atomic_file.h"
#include "platform/le_bytes.h"
#include "savestate/container/container_internal.h"
#include "savestate/container/savestate_container.h"

namespace {

// Turns the running machine into a header and a stream of chunks behind a single sink type.
// savestate_write brings the devices up to date, writes the header and walks the machine's list;
// the chunk writers here end in put, which either writes to the file or copies into a buffer
// enlarged by grow. The file and blob entry points differ in the sink they prepare and in how they
// finish: one commits a file, the other hands over the buffer.
constexpr u64 RAW_BLOB_RESERVE = 0xC00000;   // 12 MiB: a 2 MiB-RAM state never grows
constexpr u64 FIRST_CAPACITY = 262144;

// Doubles the capacity until need fits: from 262144 bytes, a need of 600000 gives 524288 and then
// 1048576. If realloc fails, the old buffer and its capacity stay in the sink, so the caller can
// still free it.
bool grow(SaveStateSink* s, u64 need) {
    u64 cap = s->capacity ? s->capacity : FIRST_CAPACITY;
    if (s->capacity) {
        if (cap > UINT64_MAX / 2) return false;
        cap *= 2;
    }
    while (cap < need) {
        if (cap > UINT64_MAX / 2) return false;
        cap *= 2;
    }
    if (cap > SIZE_MAX) return false;
    u8* p = (u8*)std::realloc(s->data, (size_t)cap);
    if (!p) return false;
    s->data = p;
    s->capacity = cap;
    return true;
}

bool put(SaveStateSink* s, const void* bytes, u64 n) {
    // Lets an empty payload with a null pointer through without reaching fwrite or memcpy.
    if (n == 0) return true;
    if (s->file) {
        if (std::fwrite(bytes, 1, (size_t)n, s->file) != n) return false;
        s->size += n;
        return true;
    }
    // Catches a sum that wraps around 64 bits, which would otherwise pass the capacity test.
    if (s->size + n < s->size) return false;
    if (s->size + n > s->capacity && !grow(s, s->size + n)) return false;
    std::memcpy(s->data + s->size, bytes, (size_t)n);
    s->size += n;
    return true;
}

// Counts with the same presence test the write loop uses, because the loader reads exactly as many
// chunks as the header states.
u32 chunk_count(const CpuContext* ctx) {
    u32 count = 0, n = 0;
    const MachineChunk* list = machine_state_chunks(&count);
    for (u32 i = 0; i < count; ++i) n += container_chunk_present(list[i], ctx) ? 1 : 0;
    return n;
}

bool write_header(SaveStateSink* sink, u32 count, u32 bios_id, u32 entry) {
    u8 h[SAVESTATE_HEADER_SIZE];
    // The order is the file layout: savestate_validate_header reads these words back by index, and
    // savestate_load takes the count from byte 28, word 7.
    const u32 words[9] = {SAVESTATE_MAGIC, SAVESTATE_VERSION,        bios_id, entry, SAVESTATE_CODEGEN_HASH,
                          SAVESTATE_ABI_TAG, SAVESTATE_CODEGEN_VERSION, count, savestate_profile_key()};
    for (u32 i = 0; i < 9; ++i) le_put_u32(h + 4 * i, words[i]);
    return put(sink, h, sizeof h);
}

}  // namespace

void savestate_flush_batched_cycles(void) { cpu_tu_flush_cycles(); }

bool savestate_append_chunk(SaveStateSink* sink, u32 id, u32 flags, const void* data, u64 length) {
    if (!sink || (!data && length)) return false;
    u8 h[SAVESTATE_CHUNK_HEADER_SIZE];
    le_put_u32(h + 0, id);
    le_put_u32(h + 4, flags);
    le_put_u64(h + 8, length);
    return put(sink, h, sizeof h) && put(sink, data, length);
}

bool savestate_write_chunk(SaveStateSink* sink, u32 id, const void* data, u64 length) {
    if (!sink || (!data && length)) return false;
    // The raw length is stored in four bytes in front of the stream, so a payload of 4 GiB or more
    // cannot take the compressed form. At the low end, 255 bytes stay raw and 256 are compressed.
    if (sink->raw || length < SAVESTATE_COMPRESS_MIN || length >= 0x100000000ull)
        return savestate_append_chunk(sink, id, 0, data, length);
    uLongf packed = compressBound((uLong)length);
    u8* buf = (u8*)std::malloc(4 + (size_t)packed);
    if (buf && compress2(buf + 4, &packed, (const Bytef*)data, (uLong)length, 1) == Z_OK) {
        le_put_u32(buf, (u32)length);
        // compress2 has replaced packed with the real stream size. The chunk length covers the
        // four-byte prefix too, which is why the loader subtracts 4 again.
        const bool ok = savestate_append_chunk(sink, id, 1, buf, 4 + (u64)packed);
        std::free(buf);
        return ok;
    }
    // Without a buffer or after a zlib error the chunk is stored raw, which the loader accepts
    // equally.
    std::free(buf);
    return savestate_append_chunk(sink, id, 0, data, length);
}

bool savestate_write_timers_chunk(SaveStateSink* sink) {
    u8 b[TIMER_CHUNK_SIZE];
    timer_write_chunk(b);
    // Appended directly, so this chunk stays raw even in a compressing sink.
    return savestate_append_chunk(sink, 5, 0, b, sizeof b);
}

bool savestate_write_vram_chunk(SaveStateSink* sink) {
    u16* px = (u16*)std::malloc(VRAM_BYTES);
    if (!px) return false;
    renderer_vram_transfer_out(0, 0, 1024, 512, px);
    // The halfwords go out little-endian whatever the host's order.
    for (u32 i = 0; i < VRAM_BYTES / 2; ++i) le_put_u16((u8*)&px[i], px[i]);
    const bool ok = savestate_write_chunk(sink, CHUNK_VRAM, px, VRAM_BYTES);
    std::free(px);
    return ok;
}

bool savestate_write(SaveStateSink* sink, const CpuContext* ctx, u32 bios_id, u32 entry) {
    if (!sink) return false;
    const u32 count = chunk_count(ctx);
    // These three steps come before any payload is written, so that the chunks describe one
    // instant. Pending cycles are committed first, since the events run next depend on the cycle
    // counter.
    savestate_flush_batched_cycles();
    clock_run_events();   // every device caught up to the cycle counter
    spu_catch_up();
    if (!write_header(sink, count, bios_id, entry)) return false;
    u32 n = 0;
    const MachineChunk* list = machine_state_chunks(&n);
    for (u32 i = 0; i < n; ++i)
        if (container_chunk_present(list[i], ctx) && !container_write_listed_chunk(sink, list[i], ctx)) return false;
    return true;
}

bool savestate_write_file(const CpuContext* ctx, u32 bios_id, u32 entry, const char* path) {
    if (!path || !*path) return false;
    AtomicFile file;
    if (!atomic_file_open(&file, path, nullptr)) return false;
    SaveStateSink sink{file.f, nullptr, 0, 0, 0};
    // The commit is tried only after a complete write; the discard below runs on success and
    // failure alike.
    const bool ok = savestate_write(&sink, ctx, bios_id, entry) && atomic_file_commit(&file, nullptr);
    atomic_file_discard(&file);
    return ok;
}

bool savestate_write_raw_blob(const CpuContext* ctx, u32 bios_id, u32 entry, u8** out_data, u64* out_size) {
    if (!out_data || !out_size) return false;
    *out_data = nullptr;
    *out_size = 0;
    SaveStateSink sink{nullptr, nullptr, 0, 0, 1};
    sink.data = (u8*)std::malloc(RAW_BLOB_RESERVE);
    if (!sink.data) return false;
    sink.capacity = RAW_BLOB_RESERVE;
    if (!savestate_write(&sink, ctx, bios_id, entry)) {
        // Frees the sink's pointer, since grow may have moved the buffer from where it was first
        // allocated.
        std::free(sink.data);
        return false;
    }
    *out_data = sink.data;
    *out_size = sink.size;
    return true;
}
