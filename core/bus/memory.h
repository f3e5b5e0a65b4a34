// Guest memory and bus: main RAM, scratchpad and BIOS ROM, the address
// decode of the 32-bit guest space and the routing of the I/O window
// 0x1F801000-0x1F803FFF to the devices. Guest accesses never fail:
// unmapped reads give 0 (all ones in expansion region 1), writes are dropped.
#pragma once
#include "platform/types.h"

constexpr u32 MEM_RAM_MAX = 0x800000;       // 8 MiB mode
constexpr u32 MEM_RAM_GUARD = 64;           // zero bytes after `ram` for the inline paths
constexpr u32 MEM_SCRATCHPAD_SIZE = 0x400;
constexpr u32 MEM_BIOS_SIZE = 0x80000;

// The six access slots of the CpuContext. Narrow reads come back
// zero-extended; narrow writes use the low bits of value.
u32 mem_read32(u32 address);
u32 mem_read16(u32 address);
u32 mem_read8(u32 address);
void mem_write32(u32 address, u32 value);
void mem_write16(u32 address, u32 value);
void mem_write8(u32 address, u32 value);
// Stores the host makes on the guest's behalf: never cache-isolated, and
// they invalidate precision shadows.
void mem_host_write32(u32 address, u32 value);
void mem_host_write16(u32 address, u32 value);
void mem_host_write8(u32 address, u32 value);

// Side-effect-free aligned word read of RAM, scratchpad or ROM.
bool mem_peek32(u32 address, u32* out);
u8* mem_get_ram(void);
u8* mem_get_scratchpad(void);
const u8* mem_get_bios_rom(void);
u32 mem_get_ram_size(void);
bool mem_is_8mb(void);
int mem_set_ram_expansion(bool on);     // request; applied by the BIOS load
void mem_clear_ram_expansion(void);
void mem_apply_ram_size(void);

// Resets the bus and loads the 512 KiB BIOS image; a missing or short file
// ends the process with exit code 1.
void mem_reset_and_load_bios(const char* path);
// The same from an image already read (its first 512 KiB); `name` only
// names it in the fatal message of a short image.
void mem_reset_and_load_bios_image(const u8* bytes, size_t size, const char* name);
// The same reset with an all-zero ROM, for programs run without a BIOS.
void mem_reset_with_blank_bios(void);
u32 mem_get_bios_sum(void);

void mem_set_cop0_status_ref(u32* status);   // the CpuContext's status register
u32 mem_get_cop0_status(void);
u32 mem_get_cache_control(void);

// Source address the GPU is told before a CPU word write to GP0 (the
// guarded copy routine's packet pointer, else 0).
u32 mem_gp0_source_address(void);

// DMA as the bus sees it: above 0 while the DMA controller moves data (its
// stores are told apart from the CPU's), and the guest function that
// started the transfer (the writer the parity watch names), asked through
// the query the machine layer installs.
extern i32 dma_active_depth;
void mem_set_dma_writer_query(u32 (*query)(void));

// Canonical physical word addresses that the GPU and DMA use to name words.
u32 mem_phys_word_offset(u32 address);
u32 mem_dma_word_offset(u32 address);
bool mem_in_high_arena(u32 address, u32 length);
