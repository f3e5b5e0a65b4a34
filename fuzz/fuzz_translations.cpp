// A translation file: the loader on a folder of its own (TOML syntax, every
// element's rules), then the encoder on every text it kept. What a load
// keeps must satisfy the rules the hooks rely on.
#include <exception>
#include <filesystem>
#include <mutex>

#include "fuzz/fuzz_support.h"
#include "mod_runtime/translations/xlate_files.h"
#include "mod_runtime/translations/xlate_internal.h"

namespace {

void check_tables(const XlateState& s) {
    for (const auto& [key, e] : s.entries)
        if (e.text.empty()) fuzz_fail("entry without text");
    for (const InPlaceMessage& m : s.inplace_messages)
        if (m.ram_addr == 0 || m.src.empty() || m.text.empty()) fuzz_fail("bad in-place message");
    for (const GlyphLabelPatch& g : s.glyph_labels)
        if (g.addr == 0 || g.width == 0 || g.src.empty() || g.width < g.src.size() || g.text.empty())
            fuzz_fail("bad glyph label");
    for (const VramPatch& p : s.vram_patches)
        if (p.x < 0 || p.y < 0 || p.w <= 0 || p.h <= 0 || (s64)p.x + p.w > 1024 || (s64)p.y + p.h > 512 ||
            p.expected.size() != (size_t)p.w * (size_t)p.h || p.replacement.size() != p.expected.size())
            fuzz_fail("bad VRAM patch");
    for (const SeparatorPatch& sep : s.separators)
        if (sep.addr == 0) fuzz_fail("separator without address");
}

void encode_all(const XlateState& s) {
    for (const auto& [key, e] : s.entries)
        for (XlateForm form : {XlateForm::redirect, XlateForm::inplace, XlateForm::glyph})
            if (xlate_encode_text(e.text, form, e.term).size() % 2) fuzz_fail("odd encoded length");
}

}  // namespace

int fuzz_translations(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(fuzz_temp_dir() + "translations", ec);
    fuzz_write_file("translations/fuzz.toml", data, size);
    XlateState& s = xlate_state();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.dir = fuzz_temp_dir() + "translations";
    s.lang = "fr";
    try {
        xlate_load();
    } catch (const std::exception&) {
        // An element that is no table: the error start-up reports.
        return 0;
    }
    check_tables(s);
    encode_all(s);
    if (s.vram_patch_count != (i32)s.vram_patches.size()) fuzz_fail("VRAM patch count");
    return 0;
}
