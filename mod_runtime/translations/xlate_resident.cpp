// Resident text patches: glyph labels, in-place messages and separators
// written where the game keeps them in RAM. Each is guarded by the bytes
// expected at its address, so it lands only once the game has loaded them,
// and at most once per load; a patch still waiting is tried again at every
// pass. After each write the game image's copy of those bytes follows, so
// the patched text does not count as changed code.
#include <algorithm>
#include <cstddef>

#include "core/bus/code_validity.h"
#include "mod_runtime/translations/xlate_internal.h"

namespace {

// The full-width space, low byte first, that pads labels and messages.
constexpr u8 k_space_lo = 0x40, k_space_hi = 0x81;

bool range_in_ram(u32 addr, u32 size) { return xlate_in_ram(addr) && xlate_in_ram(addr + size - 1); }

bool holds(u32 addr, const std::vector<u8>& bytes) {
    for (u32 i = 0; i < bytes.size(); ++i)
        if (xlate_ram_byte(addr + i) != bytes[i]) return false;
    return true;
}

void write_bytes(u32 addr, const std::vector<u8>& bytes) {
    for (u32 i = 0; i < bytes.size(); ++i) xlate_ram_put(addr + i, bytes[i]);
}

// The game image follows what RAM now holds at addr..addr+size.
void note_written(u32 addr, u32 size) {
    std::vector<u8> now(size);
    for (u32 i = 0; i < size; ++i) now[i] = xlate_ram_byte(addr + i);
    mem_update_exe_image(addr & 0x1FFFFFFFu, now.data(), size);
}

void pad_with_spaces(std::vector<u8>* out, size_t limit) {
    while (out->size() + 2 <= limit) out->insert(out->end(), {k_space_lo, k_space_hi});
}

// The label text cut at a character boundary or padded with spaces to the
// even part of its width; no end mark.
std::vector<u8> glyph_bytes(const GlyphLabelPatch& g) {
    const size_t room = g.width & ~1u;
    const std::vector<u8> text = xlate_encode_text(g.text, XlateForm::glyph, XlateTerminator::none);
    std::vector<u8> out(text.begin(), text.begin() + (std::ptrdiff_t)std::min(room, text.size()));
    pad_with_spaces(&out, room);
    return out;
}

bool try_glyph_label(GlyphLabelPatch& g) {
    if (!range_in_ram(g.addr, g.width) || g.src.size() > g.width || !holds(g.addr, g.src)) return false;
    const std::vector<u8> out = glyph_bytes(g);
    if (out.empty()) return false;
    write_bytes(g.addr, out);
    note_written(g.addr, (u32)out.size());
    g.patched = true;
    return true;
}

void try_message(InPlaceMessage& msg, bool* waiting) {
    const u32 size = (u32)msg.src.size();
    if (!range_in_ram(msg.ram_addr, size) || !holds(msg.ram_addr, msg.src)) {
        *waiting = true;
        return;
    }
    std::vector<u8> out = xlate_encode_text(msg.text, XlateForm::inplace, msg.term);
    while (out.size() > size) out.resize(out.size() - 2);
    if (msg.term != XlateTerminator::none) pad_with_spaces(&out, size);
    if (!out.empty()) {
        const u32 end = msg.ram_addr + (u32)out.size();
        write_bytes(msg.ram_addr, out);
        if (msg.term == XlateTerminator::nul) xlate_ram_put(end, 0);
        if (msg.term == XlateTerminator::ffff) {
            xlate_ram_put(end, 0xFF);
            xlate_ram_put(end + 1, 0xFF);
        }
        note_written(msg.ram_addr, (u32)out.size() + 2);
    }
    msg.patched = true;   // a text that cannot fit at all is given up
}

}  // namespace

void xlate_apply_glyph_labels() {
    XlateState& s = xlate_state();
    const std::lock_guard<std::mutex> hold(s.lock);
    i32 pending = 0;
    for (GlyphLabelPatch& g : s.glyph_labels)
        if (!g.patched && !try_glyph_label(g)) ++pending;
    s.glyph_pending = pending;
}

void xlate_apply_inplace_messages() {
    XlateState& s = xlate_state();
    const std::lock_guard<std::mutex> hold(s.lock);
    i32 pending = 0;
    for (InPlaceMessage& msg : s.inplace_messages) {
        if (msg.patched) continue;
        bool waiting = false;
        try_message(msg, &waiting);
        pending += waiting ? 1 : 0;
    }
    s.message_pending = pending;
}

void xlate_apply_separators() {
    XlateState& s = xlate_state();
    const std::lock_guard<std::mutex> hold(s.lock);
    i32 pending = 0;
    for (SeparatorPatch& sep : s.separators) {
        if (sep.done) continue;
        if (!range_in_ram(sep.addr, 2) || xlate_ram_byte(sep.addr) != k_space_lo || xlate_ram_byte(sep.addr + 1) != k_space_hi) {
            ++pending;
            continue;
        }
        xlate_ram_put(sep.addr, 0xFF);
        xlate_ram_put(sep.addr + 1, 0xFF);
        note_written(sep.addr, 2);
        sep.done = true;
    }
    s.separator_pending = pending;
}
