// The save-state container: the whole machine at one guest instant as a
// 36-byte header and up to 21 chunks, in a file, a raw memory blob (the
// pre-load backup) or any other sink. Every integer is little-endian and
// nothing is padded. Each device owns its chunk's payload (the machine's
// chunk list, machine/state_chunks.cpp, gives the order and the owners'
// operations); the container writes the CPU's own records itself and
// checks every chunk's size before it applies anything.
// Emulation thread only, between guest instructions.
//
// Header, nine u32: 0 magic 0x50535842 | 4 version 9 | 8 BIOS id (word sum
// of the BIOS image) | 12 entry PC | 16 codegen hash | 20 ABI tag |
// 24 codegen version | 28 chunk count | 32 memory-profile key.
// Chunk header: 0 u32 id | 4 u32 flags (0 raw, 1 compressed) | 8 u64 length.
// A compressed payload is a u32 raw length, then a zlib stream (level 1).
#pragma once
#include <cstdio>

#include "platform/types.h"

struct CpuContext;

constexpr u32 SAVESTATE_MAGIC = 0x50535842u;
constexpr u32 SAVESTATE_VERSION = 9;
constexpr u32 SAVESTATE_MIN_VERSION = 7;
constexpr u32 SAVESTATE_CODEGEN_HASH = 0x0BEA7895u;
constexpr u32 SAVESTATE_ABI_TAG = 0x2001Eu;
constexpr u32 SAVESTATE_CODEGEN_VERSION = 18;
constexpr u32 SAVESTATE_HEADER_SIZE = 36;
constexpr u32 SAVESTATE_CHUNK_HEADER_SIZE = 16;
constexpr u64 SAVESTATE_MAX_BYTES = 0x4000000;   // 64 MiB: a file, a chunk, all chunks inflated
constexpr u32 SAVESTATE_MAX_CHUNKS = 256;
constexpr u32 SAVESTATE_COMPRESS_MIN = 256;      // smaller chunks are stored raw
constexpr u32 SAVESTATE_RAM_8MB_TAG = 0x384D4252u;
// This build's identity in the memory-profile key: builds that must read
// each other's states share it.
constexpr u32 SAVESTATE_BUILD_IDENTITY = 0x43525631u;   // "CRV1"
constexpr u32 SAVESTATE_CPU_IMAGE_SIZE = 524;

// Where a state goes: a file (when `file` is set) or a growing buffer the
// sink owns until the caller takes the finished blob.
struct SaveStateSink {
    std::FILE* file;
    u8* data;
    u64 size;       // bytes written so far
    u64 capacity;
    u32 raw;        // 1: never compress
};

// Writes the header and every chunk; `ctx` null leaves chunk 20 out.
bool savestate_write(SaveStateSink* sink, const CpuContext* ctx, u32 bios_id, u32 entry);
// A compressed state at `path`, written under a temporary name and renamed
// over the old file only when complete: a failed write leaves the old file.
bool savestate_write_file(const CpuContext* ctx, u32 bios_id, u32 entry, const char* path);
// A raw state in a new buffer (12 MiB reserved); the caller frees *out_data
// with std::free. On failure both outs are null and 0.
bool savestate_write_raw_blob(const CpuContext* ctx, u32 bios_id, u32 entry, u8** out_data, u64* out_size);

bool savestate_write_chunk(SaveStateSink* sink, u32 id, const void* data, u64 length);   // compressed by the rule
bool savestate_append_chunk(SaveStateSink* sink, u32 id, u32 flags, const void* data, u64 length);
bool savestate_write_timers_chunk(SaveStateSink* sink);   // chunk 5
bool savestate_write_vram_chunk(SaveStateSink* sink);     // chunk 8, read back through the renderer
// Commits the cycles charged but not yet counted, running the due events.
void savestate_flush_batched_cycles(void);

// The memory-profile key of this run: mod arenas, RAM mode, build identity.
u32 savestate_profile_key(void);
// True when the header may be loaded here; otherwise false with the
// reasons comma-joined in `reason` (cut to fit; null: not recorded).
bool savestate_validate_header(const u8* data, u64 size, u32 bios_id, u32 entry, char* reason, size_t reason_size);
// Loads a whole container held in memory into the machine and `ctx`. Every
// chunk is checked before any is applied; a failure after that has begun
// leaves the chunks applied so far (the slot service restores its backup);
// *began_applying (when given) says whether the machine was touched.
bool savestate_load(const u8* data, u64 size, u32 bios_id, u32 entry, CpuContext* ctx,
                    bool* began_applying = nullptr);
// Reads the container file at `path` and loads it.
bool boot_state(const char* path, u32 bios_id, u32 entry, CpuContext* ctx, bool* began_applying = nullptr);
