// Whether translated or native code may still run at a guest address, or
// the interpreter must take over: modified-code pages, the guard that
// compares RAM with the game executable's text, the kernel window check
// against the BIOS ROM, and the native tier's page watches. The bus feeds
// every RAM store into it. Pages are 4 KiB.
#pragma once
#include "platform/types.h"

struct CodeRange;

bool mem_must_interpret(u32 address);
bool mem_text_image_intact(u32 physical);
bool mem_code_ranges_unchanged(const CodeRange* ranges, u32 count);
bool mem_code_ranges_unchanged_native(const CodeRange* ranges, u32 count);   // second dispatch path
void mem_mark_code_dirty(u32 physical, u32 length);

// Modified-code bitmap as save states keep it.
u32 mem_get_dirty_code_word(u32 index);
u32 mem_dirty_code_word_count(void);
void mem_restore_dirty_code_pages(const u32* words, u32 count);
u32 mem_code_map_generation(void);

// The text the game module was translated from: translated code runs only
// where RAM still holds it. Every reset takes it from the registered module
// (when the module records it); a program that loads other code never
// replaces it. Setting it compares RAM with it at once.
void mem_set_exe_image(u32 physical_start, const u8* bytes, u32 length);
bool mem_has_exe_image(void);
void mem_update_exe_image(u32 physical, const u8* bytes, u32 length);
u32 mem_get_dirty_image_page_count(void);
void mem_rescan_after_state_load(void);
// Bounds of the game's code region, set by start-up. The overlay region
// floor (a RAM offset, the end of the game executable's text) is read
// directly where every interpreted instruction is weighed against it.
extern u32 overlay_region_floor;
void mem_set_text_image_lo(u32 physical);
void mem_set_overlay_region_floor(u32 physical);
u32 mem_get_text_image_lo(void);
u32 mem_get_overlay_region_floor(void);
// Boot-point actions.
void mem_clear_text_image_dirty(void);
void mem_clear_low_words(void);
// Compares RAM with the text again, page by page (the boot point: the
// program is in place).
void mem_rescan_text_image(void);
// The host copied bytes into RAM past the bus: their pages are compared
// again before translated code runs from them.
void mem_note_host_ram_copy(u32 physical, u32 length);

// Kernel window: a translated BIOS function may run while its RAM still
// equals the ROM outside the backend's patch ranges.
bool mem_kernel_bless_check(u32 entry);
bool mem_is_patch_range_end(u32 address);
void mem_bless_invalidate_range(u32 offset, u32 length);
struct MemBlessStats {
    u32 function_ranges;
    u64 verified, refused, hits, comparisons, dropped, patch_ranges, patch_skips;
};
void mem_get_bless_stats(MemBlessStats* out);

// Native tier: pages holding native code and their store counts.
void mem_watch_native_code_pages(u32 physical, u32 length);
u32 mem_sum_page_writes(u32 physical, u32 length);
// The store counters themselves, one per 4 KiB page of RAM (read-only),
// for a caller that sums many short ranges per check.
const u32* mem_page_store_counts(void);
