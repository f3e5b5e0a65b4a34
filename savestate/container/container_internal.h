// What the container's writer and loader share: the payloads the container
// writes itself (CPU image, cycle counter, instruction-cache tags, code
// pages, boot point, CPU timing), each chunk's load rule and the choice of
// which chunks a state holds.
#pragma once
#include "platform/types.h"

struct CpuContext;
struct MachineChunk;
struct SaveStateSink;

constexpr u32 CHUNK_CPU = 1, CHUNK_RAM = 2, CHUNK_SCRATCHPAD = 3, CHUNK_IRQ = 4, CHUNK_TIMERS = 5,
              CHUNK_CYCLES = 6, CHUNK_GPU = 7, CHUNK_VRAM = 8, CHUNK_SPU = 9, CHUNK_SPU_RAM = 10,
              CHUNK_CDROM = 11, CHUNK_DMA = 12, CHUNK_SIO = 13, CHUNK_CODE_PAGES = 14, CHUNK_MDEC = 15,
              CHUNK_ICACHE = 16, CHUNK_ARENAS = 17, CHUNK_BOOT_POINT = 18, CHUNK_DIVISOR = 19,
              CHUNK_CPU_TIMING = 20, CHUNK_CD_AUDIO = 21, CHUNK_LAST = 21;
constexpr u32 VRAM_BYTES = 1024 * 512 * 2;
constexpr u32 ICACHE_CHUNK_SIZE = 4096;
constexpr u32 CPU_TIMING_CHUNK_SIZE = 48;

// Whether this machine's state holds the chunk now (mod arenas in use, a
// context given, a divisor other than 1).
bool container_chunk_present(const MachineChunk& c, const CpuContext* ctx);
// Chunks appended as they are, never compressed.
bool container_chunk_is_raw(u32 id);
// Writes one chunk of the list to the sink.
bool container_write_listed_chunk(SaveStateSink* sink, const MachineChunk& c, const CpuContext* ctx);

// The load rule on the stored (raw) length alone, checked before anything
// is inflated; ids outside 1..21 always pass (they are skipped).
bool container_length_ok(u32 id, u64 length);
// The rest of the rule, on the payload (inflated when it was compressed).
bool container_payload_ok(u32 id, const u8* data, u64 length);
// Applies one chunk; false when its owner refuses it.
bool container_apply_chunk(const MachineChunk* c, u32 id, const u8* data, u64 length, CpuContext* ctx);
const MachineChunk* container_find_chunk(u32 id);

// The CPU image of chunk 1 with LZCR recomputed from LZCS.
void container_cpu_image(const CpuContext* ctx, u8 out[524]);
u32 container_lzcr_of(u32 lzcs);
// Milliseconds of the monotonic clock, fractional.
double container_now_ms(void);
