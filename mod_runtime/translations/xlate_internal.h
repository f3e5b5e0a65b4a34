// The translation layer's one state record and what its files share: the
// tables a load fills, the flags the hooks test before the lock, the hook's
// own counters, and guest RAM as the patches see it (any segment; an
// address is in RAM while its physical part lies below 8 MiB, mirrors
// included).
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/abi/cpu_context.h"
#include "mod_runtime/translations/xlate_text.h"
#include "platform/types.h"

struct XlateEntry {
    std::string text;   // UTF-8, never empty
    XlateTerminator term;
};

// An entry that also names where its source lies: written over it once the
// source bytes are there.
struct InPlaceMessage {
    u32 ram_addr;
    std::vector<u8> src;
    std::string text;
    XlateTerminator term;
    bool patched;
};

// A fixed-width run of 16-bit codes at `addr` (`width` bytes available).
struct GlyphLabelPatch {
    u32 addr, width;
    std::vector<u8> src;
    std::string text;
    bool patched;
};

// Pixels replacing `expected` where an upload leaves them; row by row.
struct VramPatch {
    i32 x, y, w, h;
    std::vector<u16> expected, replacement;
};

// A full-width space (40 81) that becomes the 0xFFFF end code.
struct SeparatorPatch {
    u32 addr;
    bool done;
};

constexpr u32 XLATE_RING_SIZE = 32;

struct XlateState {
    // Held by a load, the hook's lookup, each resident pass and the VRAM
    // hook; not recursive.
    std::mutex lock;

    std::unordered_map<u64, XlateEntry> entries;
    std::vector<InPlaceMessage> inplace_messages;
    std::vector<GlyphLabelPatch> glyph_labels;
    std::vector<VramPatch> vram_patches;
    std::vector<SeparatorPatch> separators;
    // Set at the end of a load; the passes lower the pending ones. The hooks
    // read them before taking the lock.
    std::atomic<i32> glyph_pending{0}, message_pending{0}, separator_pending{0}, vram_patch_count{0};
    std::atomic<bool> apply{false};

    std::string lang = "en";
    std::string dir;   // the translations folder; empty until start-up

    // The function-entry hook's own, for the whole run: calls seen, and the
    // copies it placed (so a pointer into one is not read as a source).
    std::atomic<u64> call_count{0};
    // (Only the emulation thread reads and writes the addresses: a plain
    // array the candidate test can scan in a few vector compares.)
    u32 recent_copies[XLATE_RING_SIZE] = {};
    std::atomic<u32> ring_index{0};

    XlateState() { entries.max_load_factor(1.0f); }
};

XlateState& xlate_state();

// The resident passes, run from the function-entry hook; each takes the
// lock for its whole run.
void xlate_apply_glyph_labels();
void xlate_apply_inplace_messages();
void xlate_apply_separators();
// Writes every patch the rectangle covers whose pixels are in VRAM; the
// number written. The caller holds the lock.
i32 xlate_apply_vram_patches(i32 x, i32 y, i32 w, i32 h);

// Guest RAM as host bytes.
inline bool xlate_in_ram(u32 a) { return (a & 0x1F800000u) == 0; }
// A byte outside RAM reads as 0.
inline u8 xlate_ram_byte(u32 a) { return xlate_in_ram(a) ? ram[a & ram_mask] : 0; }
inline void xlate_ram_put(u32 a, u8 b) {
    if (xlate_in_ram(a)) ram[a & ram_mask] = b;
}
