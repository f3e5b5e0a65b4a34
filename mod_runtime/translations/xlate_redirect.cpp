// The function-entry string redirect. The game hands its text to functions
// as pointers in a0..a3; a pointer at a known source string is turned to a
// translated copy written into free stack space below the caller's stack
// pointer. The game's own string is never changed, so every later call is
// translated again and nothing needs undoing when the language changes.
//
// Most register values are no string at all: the candidate test rejects
// them with one RAM byte and the ring of recent copies before anything is
// read, and lookups go by the 64-bit key alone.
#include "mod_runtime/translations/xlate.h"
#include "mod_runtime/translations/xlate_files.h"
#include "mod_runtime/translations/xlate_internal.h"
#include "platform/switches.h"

namespace {

// Longest source read; a longer one is never looked up.
constexpr u32 k_source_max = 511;
// Longest encoded copy placed.
constexpr u32 k_copy_max = 512;
// Below the stack pointer: where the first copy goes, how far apart the
// copies of one call lie (a copy, its end mark and a little room), and how
// far a pointer past a recent copy's start still counts as inside it.
constexpr u32 k_scratch_below_sp = 0x900;
constexpr u32 k_copy_stride = 0x208;
constexpr u32 k_copy_span = 516;
constexpr u32 k_resident_cadence = 512;   // calls between resident passes

bool sjis_lead(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool sjis_trail(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool printable_ascii(u8 b) { return b >= 0x20 && b <= 0x7E; }
bool halfwidth_kana(u8 b) { return b >= 0xA1 && b <= 0xDF; }

// A copy's address is never within a copy's span of 2^32 (it lies in RAM
// at 0x80000700 or above), so h - r < span alone also says h >= r.
bool in_recent_copy(const XlateState& s, u32 h) {
    u32 inside = 0;
    for (const u32 r : s.recent_copies) inside |= (u32)(r != 0) & (u32)(h - r < k_copy_span);
    return inside != 0;
}

bool candidate(const XlateState& s, u32 h) {
    if (!xlate_in_ram(h)) return false;
    const u8 b = xlate_ram_byte(h);
    if (!(printable_ascii(b) || halfwidth_kana(b) || sjis_lead(b))) return false;
    return !in_recent_copy(s, h);
}

struct Source {
    u8 bytes[k_source_max + 1];
    u32 size = 0;
    u64 key = XLATE_KEY_START;
    XlateTerminator end = XlateTerminator::nul;
};

// The string at h (in RAM) up to its end mark, hashed as it is read; false
// when it is too long or does not look like text (fewer than two
// double-byte or three single characters). Every byte read is kept, so the
// offset from h is the size so far; while bit 23 of h + size stays clear
// the address is still in RAM (h is), and once it is set the 8 MiB window
// has ended.
bool read_source(u32 h, Source* src) {
    const u32 mask = ram_mask;
    u32 doubles = 0, chars = 0, size = 0;
    u64 key = XLATE_KEY_START;
    for (;;) {
        const u32 a = h + size;
        if (a & 0x800000u) break;
        const u8 b = ram[a & mask];
        if (b == 0) break;
        const u8 t = ((a + 1) & 0x800000u) ? 0 : ram[(a + 1) & mask];
        if (b == 0xFF && t == 0xFF) {
            src->end = XlateTerminator::ffff;
            break;
        }
        if (sjis_lead(b) && sjis_trail(t)) {
            if (size >= k_source_max) return false;
            src->bytes[size] = b;
            src->bytes[size + 1] = t;
            key = xlate_key_step(xlate_key_step(key, b), t);
            size += 2;
            ++doubles;
            ++chars;
        } else {
            src->bytes[size++] = b;
            key = xlate_key_step(key, b);
            chars += printable_ascii(b) || halfwidth_kana(b);
        }
        if (size - 1 >= k_source_max) return false;
    }
    src->size = size;
    src->key = key;
    return doubles >= 2 || chars >= 3;
}

// A control byte other than a line feed or the game's 0x10 code outside a
// double-byte character: such a source is binary data, not text.
bool has_control_byte(const Source& src) {
    for (u32 i = 0; i < src.size; ++i) {
        const u8 b = src.bytes[i];
        if (sjis_lead(b) && i + 1 < src.size && sjis_trail(src.bytes[i + 1])) {
            ++i;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10) return true;
    }
    return false;
}

bool lookup(XlateState& s, const Source& src, XlateEntry* out) {
    const std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.entries.find(src.key);
    if (it == s.entries.end()) return false;
    *out = it->second;
    return true;
}

// Copy `copy` of this call for register `reg`; true when it was placed.
bool redirect(XlateState& s, CpuContext* ctx, u32 reg, u32 copy) {
    const u32 h = ctx->gpr[reg];
    Source src;
    if (!candidate(s, h) || !read_source(h, &src)) return false;
    XlateEntry entry;
    if (!lookup(s, src, &entry)) return false;
    if (src.end != XlateTerminator::ffff && !runtime_switches.xlate_allow_nul && has_control_byte(src)) return false;
    const XlateTerminator end = entry.term == XlateTerminator::nul ? src.end : entry.term;
    const std::vector<u8> text = xlate_encode_text(entry.text, XlateForm::redirect, end);
    const u32 n = (u32)text.size();
    const u32 sp = ctx->gpr[GPR_SP];
    // Every copy of one call has a place of its own, so two redirected
    // registers keep their own texts.
    const u32 at = (sp & 0xFFFFFFF8u) - k_scratch_below_sp + copy * k_copy_stride;
    if (n == 0 || !xlate_in_ram(at) || sp < 0x80001000u || n > k_copy_max || ((at + n + 2) & 0x01800000u)) return false;
    for (u32 i = 0; i < n; ++i) xlate_ram_put(at + i, text[i]);
    xlate_ram_put(at + n, end == XlateTerminator::ffff ? 0xFF : 0);
    if (end == XlateTerminator::ffff) xlate_ram_put(at + n + 1, 0xFF);
    const u32 slot = s.ring_index.fetch_add(1, std::memory_order_relaxed) % XLATE_RING_SIZE;
    s.recent_copies[slot] = at;
    ctx->gpr[reg] = at;
    return true;
}

void run_resident_passes(const XlateState& s) {
    if (s.glyph_pending.load(std::memory_order_relaxed) > 0) xlate_apply_glyph_labels();
    if (s.message_pending.load(std::memory_order_relaxed) > 0) xlate_apply_inplace_messages();
    if (s.separator_pending.load(std::memory_order_relaxed) > 0) xlate_apply_separators();
}

}  // namespace

void xlate_hook_function_entry(CpuContext* ctx, u32) {
    XlateState& s = xlate_state();
    if (!s.apply.load(std::memory_order_relaxed)) return;
    if (s.call_count.fetch_add(1, std::memory_order_relaxed) % k_resident_cadence == 0) run_resident_passes(s);
    u32 copies = 0;
    for (u32 reg = GPR_A0; reg <= GPR_A3; ++reg) copies += redirect(s, ctx, reg, copies) ? 1 : 0;
}
