// The chunks as the container sees them: which a state holds, how each is
// written (the owner's save or the container's own payload), the load rule
// checked before anything is applied, and applying one.
//
// The container's own payloads:
//   1  CPU image: the first 524 bytes of CpuContext as u32 words (gpr[32],
//      pc, hi, lo, cop0[32], gte data[32], gte ctrl[32]); LZCR (gte data 31)
//      is written as the leading-sign-bit count of LZCS (gte data 30)
//   2  main RAM; 3 scratchpad (1024 bytes)
//   6  u64 cycle counter
//   8  VRAM, 1024 x 512 u16, read back through the renderer
//   14 modified-code page bitmap, u32 words
//   16 instruction-cache tags, 1024 u32
//   18 u32 boot-point flag, 0 or 1
//   20 CPU timing: 0 u32 GTE-ready delta | 4 u32 HI/LO-ready delta |
//      8 u8 countdown[33] | 41 u8 consume index | 42 u8 last load register |
//      43 u8 pending load register | 44 u32 load latency
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/mem_arena.h"
#include "core/bus/memory.h"
#include "core/cpu/icache.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "core/time/clock_scale.h"
#include "devices/dma.h"
#include "devices/gte.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "disc_audio/spu/spu_state.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "input/sio/sio_state.h"
#include "devices/mdec.h"
#include "machine/machine.h"
#include "platform/host_clock.h"
#include "platform/le_bytes.h"
#include "savestate/container/container_internal.h"
#include "savestate/container/savestate_container.h"

namespace {

constexpr u32 CPU_IMAGE_WORDS = SAVESTATE_CPU_IMAGE_SIZE / 4;
constexpr u32 LZCS_WORD = 67 + 30, LZCR_WORD = 67 + 31;   // inside the image: gte_data starts at word 67

// The context's first 131 words in image order.
u32* image_word(CpuContext* ctx, u32 i) {
    if (i < 32) return &ctx->gpr[i];
    if (i == 32) return &ctx->pc;
    if (i == 33) return &ctx->hi;
    if (i == 34) return &ctx->lo;
    if (i < 67) return &ctx->cop0[i - 35];
    if (i < 99) return &ctx->gte_data[i - 67];
    return &ctx->gte_ctrl[i - 99];
}

// Serialises an owner's payload into a scratch buffer and hands it on.
bool write_owner(SaveStateSink* sink, const MachineChunk& c) {
    const u32 n = c.size();
    u8* buf = (u8*)std::malloc(n ? n : 1);
    if (!buf) return false;
    c.save(buf);
    const bool ok = container_chunk_is_raw(c.id) ? savestate_append_chunk(sink, c.id, 0, buf, n)
                                                 : savestate_write_chunk(sink, c.id, buf, n);
    std::free(buf);
    return ok;
}

bool write_words(SaveStateSink* sink, u32 id, u32 count, u32 (*word)(u32)) {
    u8* buf = (u8*)std::malloc(count ? 4 * (size_t)count : 1);
    if (!buf) return false;
    for (u32 i = 0; i < count; ++i) le_put_u32(buf + 4 * i, word(i));
    const bool ok = savestate_write_chunk(sink, id, buf, 4 * (u64)count);
    std::free(buf);
    return ok;
}

u32 icache_word(u32 i) { return icache_tags[i]; }

u32 ready_delta(u64 ready) { return ready > cycle_counter ? (u32)(ready - cycle_counter) : 0; }

void cpu_timing_image(const CpuContext* ctx, u8 out[CPU_TIMING_CHUNK_SIZE]) {
    le_put_u32(out + 0, ready_delta(ctx->gte_ready_cycle));
    le_put_u32(out + 4, ready_delta(ctx->hilo_ready_cycle));
    std::memcpy(out + 8, ctx->countdown, 33);
    out[41] = ctx->consume_index;
    out[42] = ctx->last_load_reg;
    out[43] = ctx->pending_load_reg;
    le_put_u32(out + 44, ctx->load_latency);
}

bool write_own(SaveStateSink* sink, const MachineChunk& c, const CpuContext* ctx) {
    switch (c.id) {
    case CHUNK_CPU: {
        u8 image[SAVESTATE_CPU_IMAGE_SIZE];
        container_cpu_image(ctx, image);
        return savestate_write_chunk(sink, c.id, image, sizeof image);
    }
    case CHUNK_RAM: return savestate_write_chunk(sink, c.id, mem_get_ram(), mem_get_ram_size());
    case CHUNK_SCRATCHPAD: return savestate_write_chunk(sink, c.id, mem_get_scratchpad(), 1024);
    case CHUNK_CYCLES: {
        savestate_flush_batched_cycles();   // every cycle charged so far
        u8 b[8];
        le_put_u64(b, cycle_counter);
        return savestate_append_chunk(sink, c.id, 0, b, sizeof b);
    }
    case CHUNK_VRAM: return savestate_write_vram_chunk(sink);
    case CHUNK_CODE_PAGES: return write_words(sink, c.id, mem_dirty_code_word_count(), mem_get_dirty_code_word);
    case CHUNK_ICACHE: return write_words(sink, c.id, 1024, icache_word);
    case CHUNK_BOOT_POINT: {
        u8 b[4];
        le_put_u32(b, cpu_boot_point_reached() ? 1 : 0);
        return savestate_append_chunk(sink, c.id, 0, b, sizeof b);
    }
    case CHUNK_CPU_TIMING: {
        u8 b[CPU_TIMING_CHUNK_SIZE];
        cpu_timing_image(ctx, b);
        return savestate_append_chunk(sink, c.id, 0, b, sizeof b);
    }
    default: return false;   // a listed chunk with neither an owner nor a payload here
    }
}

bool apply_cpu(const u8* data, CpuContext* ctx) {
    if (!ctx) return false;
    for (u32 i = 0; i < CPU_IMAGE_WORDS; ++i) *image_word(ctx, i) = le_get_u32(data + 4 * i);
    gte_resync_after_state_load(ctx);
    return true;
}

bool apply_vram(const u8* data) {
    u16* px = (u16*)std::malloc(VRAM_BYTES);
    if (!px) return false;
    for (u32 i = 0; i < VRAM_BYTES / 2; ++i) px[i] = le_get_u16(data + 2 * i);
    renderer_upload_rect(0, 0, 1024, 512, px);
    std::free(px);
    return true;
}

bool apply_code_pages(const u8* data, u64 length) {
    const u32 count = (u32)(length / 4);
    u32* words = (u32*)std::malloc(count ? 4 * (size_t)count : 4);
    if (!words) return false;
    for (u32 i = 0; i < count; ++i) words[i] = le_get_u32(data + 4 * i);
    mem_restore_dirty_code_pages(words, count);
    std::free(words);
    return true;
}

bool apply_cpu_timing(const u8* d, CpuContext* ctx) {
    if (!ctx) return false;
    ctx->gte_ready_cycle = cycle_counter + le_get_u32(d + 0);
    ctx->hilo_ready_cycle = cycle_counter + le_get_u32(d + 4);
    std::memcpy(ctx->countdown, d + 8, 33);
    ctx->consume_index = d[41];
    ctx->last_load_reg = d[42];
    ctx->pending_load_reg = d[43];
    ctx->load_latency = le_get_u32(d + 44);
    clock_mark_timing_restored();
    return true;
}

bool apply_own(u32 id, const u8* data, u64 length, CpuContext* ctx) {
    switch (id) {
    case CHUNK_CPU: return apply_cpu(data, ctx);
    case CHUNK_RAM:
        std::memcpy(mem_get_ram(), data, length);
        mem_bless_invalidate_range(0, mem_get_ram_size());
        return true;
    case CHUNK_SCRATCHPAD: std::memcpy(mem_get_scratchpad(), data, length); return true;
    case CHUNK_CYCLES:
        // The loaded counter replaces the running one whole: no batched
        // cycle or scaled-charge fraction of the old timeline carries over.
        cycle_counter = le_get_u64(data);
        cycle_batch = 0;
        cycle_batch_limit = 0;
        clock_ratio_carry = 0;
        return true;
    case CHUNK_VRAM: return apply_vram(data);
    case CHUNK_CODE_PAGES: return apply_code_pages(data, length);
    case CHUNK_ICACHE:
        for (u32 i = 0; i < 1024; ++i) icache_tags[i] = le_get_u32(data + 4 * i);
        return true;
    case CHUNK_BOOT_POINT: cpu_set_boot_point_reached(data[0] != 0); return true;
    case CHUNK_CPU_TIMING: return apply_cpu_timing(data, ctx);
    default: return false;
    }
}

}  // namespace

u32 container_lzcr_of(u32 lzcs) {
    const u32 v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    return v == 0 ? 32 : (u32)__builtin_clz(v);
}

void container_cpu_image(const CpuContext* ctx, u8 out[524]) {
    CpuContext* c = const_cast<CpuContext*>(ctx);   // image_word only reads through it here
    for (u32 i = 0; i < CPU_IMAGE_WORDS; ++i) le_put_u32(out + 4 * i, *image_word(c, i));
    le_put_u32(out + 4 * LZCR_WORD, container_lzcr_of(ctx->gte_data[30]));
    static_assert(LZCS_WORD * 4 == 388 && LZCR_WORD * 4 == 392, "LZCS and LZCR sit at bytes 388 and 392");
}

bool container_chunk_present(const MachineChunk& c, const CpuContext* ctx) {
    if (c.id == CHUNK_ARENAS) return mem_arena_state_size() != 0;
    if (c.id == CHUNK_CPU_TIMING) return ctx != nullptr;
    if (c.id == CHUNK_DIVISOR) return clock_get_divisor() != 1;
    return true;
}

bool container_chunk_is_raw(u32 id) {
    return id == CHUNK_IRQ || id == CHUNK_TIMERS || id == CHUNK_CYCLES || id == CHUNK_BOOT_POINT ||
           id == CHUNK_CPU_TIMING || id == CHUNK_DIVISOR;
}

bool container_write_listed_chunk(SaveStateSink* sink, const MachineChunk& c, const CpuContext* ctx) {
    if (c.id == CHUNK_CPU && !ctx) {
        // A state without a context still needs chunk 1: an all-zero image.
        static const CpuContext zero{};
        return write_own(sink, c, &zero);
    }
    if (c.id == CHUNK_TIMERS) return savestate_write_timers_chunk(sink);
    if (c.save && c.size) return write_owner(sink, c);
    return write_own(sink, c, ctx);
}

bool container_length_ok(u32 id, u64 n) {
    switch (id) {
    case CHUNK_CPU: return n == SAVESTATE_CPU_IMAGE_SIZE;
    case CHUNK_RAM: return n == mem_get_ram_size();
    case CHUNK_SCRATCHPAD: return n == 1024;
    case CHUNK_IRQ: return n == 12 || n == 8;
    case CHUNK_TIMERS: return n == 48;
    case CHUNK_CYCLES: return n == 8;
    case CHUNK_GPU: return n == gpu_get_state_size();
    case CHUNK_VRAM: return n == VRAM_BYTES;
    case CHUNK_SPU: return n <= 0xFFFFFFFFu && spu_state_size_valid((u32)n);
    case CHUNK_SPU_RAM: return n == spu_ram_size();
    case CHUNK_CDROM: return n == cdrom_state_size();
    case CHUNK_DMA: return n == dma_state_size();
    case CHUNK_CODE_PAGES: return n % 4 == 0 && n <= 4 * (u64)mem_dirty_code_word_count();
    case CHUNK_ICACHE: return n == ICACHE_CHUNK_SIZE;
    case CHUNK_BOOT_POINT: return n == 4;
    case CHUNK_DIVISOR: return n == 12;
    case CHUNK_CPU_TIMING: return n == CPU_TIMING_CHUNK_SIZE;
    case CHUNK_CD_AUDIO: return n % 4 == 0 && n >= 4;
    // SIO, MDEC and the mod arenas are judged on their content; the
    // container's 64 MiB bounds hold for them as for any chunk.
    default: return true;
    }
}

bool container_payload_ok(u32 id, const u8* d, u64 n) {
    switch (id) {
    case CHUNK_SIO: return sio_state_size_valid(d, (u32)n);
    case CHUNK_MDEC: return mdec_validate_state(d, (u32)n);
    case CHUNK_ARENAS: return mem_arena_state_validate(d, (u32)n);
    case CHUNK_BOOT_POINT: return d[0] <= 1 && d[1] == 0 && d[2] == 0 && d[3] == 0;
    default: return container_length_ok(id, n);
    }
}

const MachineChunk* container_find_chunk(u32 id) {
    u32 count = 0;
    const MachineChunk* list = machine_state_chunks(&count);
    for (u32 i = 0; i < count; ++i)
        if (list[i].id == id) return &list[i];
    return nullptr;
}

bool container_apply_chunk(const MachineChunk* c, u32 id, const u8* data, u64 length, CpuContext* ctx) {
    if (c && c->load) return c->load(data, (u32)length);
    return apply_own(id, data, length, ctx);
}

double container_now_ms(void) { return (double)clock_host_nanoseconds() / 1e6; }
