/*
 * Reduces the live machine to one CRC word per part, so that two moments can be compared part by
 * part without keeping full copies. rollback_selfcheck_digest_frame gathers a record: CPU, clock,
 * timers, RAM and code pages are read directly and folded into a core word, while device parts are
 * serialised by their owners through owner_blob and then hashed. rollback_selfcheck_compare names
 * the parts in which two records differ. The device digests share static scratch buffers, so calls
 * must not overlap, and a blob has to be used before its slot is filled again.
 */
#include "savestate/selfcheck/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/cpu/icache.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/timers.h"
#include "disc_audio/spu/spu.h"
#include "gpu/commands/gpu.h"
#include "input/sio/sio_state.h"
#include "machine/machine.h"
#include "platform/env.h"
#include "platform/hash_crc32.h"
#include "platform/le_bytes.h"

namespace {

constexpr u32 CHUNK_GPU = 7, CHUNK_SPU = 9, CHUNK_CDROM = 11, CHUNK_DMA = 12, CHUNK_SIO = 13, CHUNK_MDEC = 15;
constexpr u32 GPU_BLOB_ZEROED_TAIL = 12;   // the GPU blob's host-side tail words vary between equal machines
constexpr u32 VRAM_BYTES = 1024 * 512 * 2;

// A device's blob, serialised into a buffer kept (and grown) per device.
struct Blob {
    u8* data;
    u32 size;   // 0: empty, or the buffer could not grow
};
// Buffers grow to the largest size seen and are not released, which spares an allocation per
// device on each frame.
struct Scratch {
    u8* data = nullptr;
    u32 capacity = 0;
};
Scratch s_scratch[16];

// Finds the device's chunk and has it saved into the slot's buffer. The result points into that
// buffer, so the caller does not own it and the next call for the same slot overwrites it.
Blob owner_blob(u32 id) {
    u32 count = 0;
    const MachineChunk* chunks = machine_state_chunks(&count);
    for (u32 i = 0; i < count; ++i) {
        const MachineChunk& c = chunks[i];
        if (c.id != id || !c.size || !c.save) continue;
        const u32 n = c.size();
        // The slot is the low four bits of the id. The ids used here, 7 to 15, get separate slots;
        // ids 16 apart would share one.
        Scratch& s = s_scratch[id & 15];
        if (n > s.capacity) {
            u8* grown = (u8*)std::realloc(s.data, n);
            // A failed realloc leaves the old buffer valid, and data and capacity are not yet
            // changed, so a later call can try again.
            if (!grown) return Blob{nullptr, 0};
            s.data = grown;
            s.capacity = n;
        }
        if (n) c.save(s.data);
        return Blob{s.data, n};
    }
    return Blob{nullptr, 0};
}

u32 blob_crc(u32 id) {
    const Blob b = owner_blob(id);
    return b.size ? crc32_compute(b.data, b.size) : 0;
}

// Little-endian u32 words, appended.
struct Words {
    // put does no bounds check, so whoever creates a Words must size the buffer for the words it
    // will append.
    u8* out;
    u32 n = 0;
    void put(u32 v) {
        le_put_u32(out + n, v);
        n += 4;
    }
};

u32 digest_cpu(const CpuContext* ctx) {
    // Room for 102 words, 408 bytes: 32 general registers, then PC, HI and LO, then Status to EPC,
    // then 64 GTE registers. A register added below needs its word here too.
    u8 buf[4 * (32 + 3 + 3 + 64)];
    Words w{buf};
    for (u32 r : ctx->gpr) w.put(r);
    w.put(ctx->pc);
    w.put(ctx->hi);
    w.put(ctx->lo);
    for (u32 r = COP0_STATUS; r <= COP0_EPC; ++r) w.put(ctx->cop0[r]);
    for (u32 r : ctx->gte_data) w.put(r);
    for (u32 r : ctx->gte_ctrl) w.put(r);
    return crc32_compute(buf, w.n);
}

u32 digest_clock(void) {
    // The head is one 8-byte cycle count and three 4-byte words, 20 bytes in all.
    u8 head[20];
    le_put_u64(head, clock_now());
    le_put_u32(head + 8, irq_stat);
    le_put_u32(head + 12, irq_mask);
    le_put_u32(head + 16, clock_get_vblank_elapsed());
    u8 tags[4096];
    for (u32 i = 0; i < 1024; ++i) le_put_u32(tags + 4 * i, icache_tags[i]);
    // The running CRC starts at all ones and is inverted once at the end, so hashing the two
    // pieces in turn equals hashing them joined together.
    return ~crc32_update(crc32_update(0xFFFFFFFFu, head, sizeof head), tags, sizeof tags);
}

// The root counters as their chunk lays them out: counters, modes,
// targets, toggles, carries.
u32 digest_timers(void) {
    u16 counters[3], targets[3];
    u32 modes[3], toggles[3], carries[3];
    timer_save_state(counters, modes, targets, toggles, carries);
    // Exactly full: 6 bytes of counters, 12 of modes, 6 of targets and 12 each of toggles and
    // carries make 48.
    u8 buf[48];
    u32 n = 0;
    for (u16 v : counters) le_put_u16(buf + n, v), n += 2;
    for (u32 v : modes) le_put_u32(buf + n, v), n += 4;
    for (u16 v : targets) le_put_u16(buf + n, v), n += 2;
    for (u32 v : toggles) le_put_u32(buf + n, v), n += 4;
    for (u32 v : carries) le_put_u32(buf + n, v), n += 4;
    return crc32_compute(buf, n);
}

u32 digest_code_pages(void) {
    u32 crc = 0xFFFFFFFFu;
    const u32 count = mem_dirty_code_word_count();
    for (u32 i = 0; i < count; ++i) {
        u8 b[4];
        // Writing each word out as little-endian bytes keeps the digest independent of the host's
        // byte order.
        le_put_u32(b, mem_get_dirty_code_word(i));
        crc = crc32_update(crc, b, 4);
    }
    return ~crc;
}

// The variable is read at the first call and the answer kept, so later changes to it have no
// effect and the notice appears once. Keeping it fixed also means that records of one run cover
// the same SPU data.
bool spu_regs_only(void) {
    static int decided = -1;
    if (decided < 0) {
        std::string v;
        decided = env_get("PSX_RB_SPU_DIG_REGS_ONLY", &v) && v == "1";
        if (decided)
            std::fprintf(stderr, "corvane: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM "
                                 "in spu/aux)\n");
    }
    return decided == 1;
}

}  // namespace

void savestate_digest_core(const CpuContext* ctx, StateDigest* out) {
    out->cpu = digest_cpu(ctx);
    out->clk = digest_clock();
    out->tim = digest_timers();
    out->ram = crc32_compute(mem_get_ram(), mem_get_ram_size());
    out->dirty = digest_code_pages();
    out->title = 0;   // no title profile carries a digest word of its own
    u8 five[20];
    Words w{five};
    // The order of the five words is part of the core digest; changing it changes the value for
    // the same machine.
    for (u32 v : {out->cpu, out->clk, out->tim, out->ram, out->dirty}) w.put(v);
    out->core = crc32_compute(five, sizeof five);
}

u32 savestate_digest_av(void) {
    const Blob b = owner_blob(CHUNK_GPU);
    // Clears the tail in the scratch copy, not in the GPU. Without this, equal machines could
    // report an av difference.
    if (b.size >= GPU_BLOB_ZEROED_TAIL) std::memset(b.data + b.size - GPU_BLOB_ZEROED_TAIL, 0, GPU_BLOB_ZEROED_TAIL);
    const u32 crc = crc32_update(0xFFFFFFFFu, b.data, b.size);
    return ~crc32_update(crc, gpu_get_vram(), VRAM_BYTES);
}

u32 savestate_digest_aux(void) { return blob_crc(CHUNK_MDEC); }

u32 savestate_digest_spu(void) {
    u8 regs[4];
    le_put_u32(regs, blob_crc(CHUNK_SPU));
    u32 crc = crc32_update(0xFFFFFFFFu, regs, sizeof regs);
    // The blob digest goes in first as four bytes, so a change in the SPU blob still alters the
    // result when SPU RAM is left out.
    if (!spu_regs_only()) crc = crc32_update(crc, spu_get_ram(), spu_ram_size());
    return ~crc;
}

u32 savestate_digest_cd(void) { return blob_crc(CHUNK_CDROM); }
u32 savestate_digest_spad(void) { return crc32_compute(mem_get_scratchpad(), 1024); }
u32 savestate_digest_dma(void) { return blob_crc(CHUNK_DMA); }

void savestate_digest_sio(u32 sections[4], u32* rest) {
    for (int i = 0; i < 4; ++i) sections[i] = 0;
    *rest = 0;
    const Blob b = owner_blob(CHUNK_SIO);
    SioStateLayout layout;
    sio_state_layout(&layout);
    // The sections are trusted only if their last end matches the blob's size; otherwise the zeros
    // set above stand.
    if (!b.size || layout.section_end[4] != b.size) return;
    // The ends must not decrease, because the section lengths below are unsigned differences that
    // would wrap to huge values.
    for (int i = 1; i < 5; ++i)
        if (layout.section_end[i] < layout.section_end[i - 1]) return;
    u32 start = 0;
    for (int i = 0; i < 4; ++i) {
        sections[i] = crc32_compute(b.data + start, layout.section_end[i] - start);
        start = layout.section_end[i];
    }
    *rest = crc32_compute(b.data + start, b.size - start);
}

// Digests a copy with PC zeroed, so two frames that differ only in PC get equal records; the
// self-check stores and prints PC separately.
void rollback_selfcheck_digest_frame(const CpuContext* ctx, StateDigest* out) {
    CpuContext copy;
    std::memcpy(&copy, ctx, sizeof copy);
    copy.pc = 0;
    *out = StateDigest{};
    savestate_digest_core(&copy, out);
    out->av = savestate_digest_av();
    out->aux[0] = savestate_digest_spu();
    out->aux[1] = savestate_digest_aux();
    out->cd = savestate_digest_cd();
    out->spad = savestate_digest_spad();
    out->dma = savestate_digest_dma();
    savestate_digest_sio(out->sio, &out->sio_rest);
}

// The core word is not listed, since its five inputs are compared one by one. The SPU and MDEC
// words share the name aux, so a difference in both counts once.
int rollback_selfcheck_compare(const StateDigest* a, const StateDigest* b, char parts[128]) {
    const struct {
        const char* name;
        bool differs;
    } k[] = {
        {"cpu", a->cpu != b->cpu},           {"clk", a->clk != b->clk},
        {"tim", a->tim != b->tim},           {"ram", a->ram != b->ram},
        {"dirty", a->dirty != b->dirty},     {"av", a->av != b->av},
        {"aux", a->aux[0] != b->aux[0] || a->aux[1] != b->aux[1]},
        {"cd", a->cd != b->cd},              {"spad", a->spad != b->spad},
        {"dma", a->dma != b->dma},           {"sioR", a->sio[0] != b->sio[0]},
        {"sioP", a->sio[1] != b->sio[1]},    {"sioM", a->sio[2] != b->sio[2]},
        {"sioT", a->sio[3] != b->sio[3]},
    };
    int n = 0;
    size_t used = 0;
    if (parts) parts[0] = 0;
    for (const auto& p : k) {
        if (!p.differs) continue;
        // snprintf returns the length it wanted, so used could pass 128 after a cut, and this test
        // keeps the remaining size from wrapping. The present names all joined take 60 characters.
        if (parts && used < 128) {
            const int w = std::snprintf(parts + used, 128 - used, "%s%s", n ? "," : "", p.name);
            if (w > 0) used += (size_t)w;
        }
        ++n;
    }
    return n;
}
