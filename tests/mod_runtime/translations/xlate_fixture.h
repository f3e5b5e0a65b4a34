// The translation layer against a folder of its own and a blank guest RAM:
// files written into a temporary translations folder, loads for a chosen
// language with the summary line captured, and guest bytes put and read
// through the same host view of RAM the patches use.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/renderer/renderer.h"
#include "gpu/sw/sw_backend.h"
#include "mod_runtime/translations/xlate_files.h"
#include "mod_runtime/translations/xlate_internal.h"
#include "platform/env.h"
#include "platform/switches.h"
#include "tests/support/test_paths.h"

namespace xlate_test {
namespace fs = std::filesystem;

// The bytes of a literal such as "\x82\xA0" (without its terminator).
inline std::vector<u8> bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }

class XlateFixture : public testing::Test {
  protected:
    void SetUp() override {
        mem_clear_ram_expansion();
        mem_reset_with_blank_bios();
        env_unset("PSX_LANG");
        runtime_switches.xlate_le = false;
        runtime_switches.xlate_allow_nul = false;
        root_ = fs::path(test_temp_dir("xlate"));
        dir_ = root_ / "translations";
        fs::create_directories(dir_);
        XlateState& s = xlate_state();
        s.dir = dir_.string();
        s.lang = "en";
        s.call_count = 0;
        s.ring_index = 0;
        for (auto& r : s.recent_copies) r = 0;
    }
    void TearDown() override {
        XlateState& s = xlate_state();
        s.dir.clear();
        s.lang = "en";
        load();   // empty tables, applying off
        env_unset("PSX_LANG");
        fs::remove_all(root_);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
    // Loads for `lang` as start-up does (under the lock); the summary line.
    std::string load(const char* lang = nullptr) {
        XlateState& s = xlate_state();
        if (lang) s.lang = lang;
        testing::internal::CaptureStderr();
        {
            const std::lock_guard<std::mutex> hold(s.lock);
            xlate_load();
        }
        return testing::internal::GetCapturedStderr();
    }
    // The summary line a load of these counts prints for this folder.
    std::string summary(int entries, int glyphs, int vram, int messages, int files, const std::string& lang, bool on) const {
        return "[xlate] loaded " + std::to_string(entries) + " entries + " + std::to_string(glyphs) + " glyph-labels + " +
               std::to_string(vram) + " vram-patches + " + std::to_string(messages) + " msg-inplace from " +
               std::to_string(files) + " file(s) in " + dir_.string() + " (lang=" + lang + " apply=" + (on ? "on" : "off") +
               ")\n";
    }
    // VRAM through the software renderer, on a buffer of the test's own.
    static void use_software_vram() {
        static std::vector<u16> vram(1024 * 512);
        sw_init(vram.data());
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    }
    static void put(u32 addr, const std::vector<u8>& b) {
        for (size_t i = 0; i < b.size(); ++i) ram[(addr + i) & ram_mask] = b[i];
    }
    static std::vector<u8> get(u32 addr, size_t n) {
        std::vector<u8> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = ram[(addr + i) & ram_mask];
        return out;
    }
    fs::path root_, dir_;
};

// An [[entry]] table with its source as hex and the English text.
inline std::string entry_toml(const std::string& src_hex, const std::string& en, const std::string& extra = "") {
    return "[[entry]]\nsrc_hex = \"" + src_hex + "\"\nen = \"" + en + "\"\n" + extra + "\n";
}

inline std::string to_hex(const std::vector<u8>& b) {
    static const char k_digits[] = "0123456789abcdef";
    std::string out;
    for (u8 v : b) {
        out += k_digits[v >> 4];
        out += k_digits[v & 15];
    }
    return out;
}

}  // namespace xlate_test
