// Temporary module caches for the loader, index and lookup tests: the test
// modules (built with gcc and tcc) copied into a cache tree laid out as the
// runtime reads it, their manifests written beside them, guest RAM blank
// and every table of the tier empty.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_port_install.h"
#include "platform/hash_crc32.h"
#include "tests/support/test_paths.h"

namespace native_cache_test {

namespace fs = std::filesystem;

inline bool have_tcc() { return fs::exists(std::string(CORVANE_NATIVE_TEST_MODULES) + "/tcc/two.so"); }

// A built test module: compiler "gcc" or "tcc", variant "two", "pair",
// "bad_abi", "extra", "eight" or "nine".
inline std::string built_module(const std::string& compiler, const std::string& variant) {
    return std::string(CORVANE_NATIVE_TEST_MODULES) + "/" + compiler + "/" + variant + ".so";
}
inline std::string stock_manifest(const std::string& name) {
    std::ifstream in(std::string(CORVANE_NATIVE_TEST_MANIFESTS) + "/" + name + ".ranges");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Manifest lines of one function at entry with one range [entry, +length),
// its CRC taken from guest RAM now.
inline std::string function_lines(u32 entry, u32 length = 0x100) {
    const u32 crc = crc32_compute(mem_get_ram() + (entry & 0x1FFFFF), length);
    char text[96];
    std::snprintf(text, sizeof text, "F %08X %08X\nR %08X %X\n", entry, crc, entry, length);
    return text;
}

class NativeCache : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        root_ = test_temp_dir("native-cache-" + std::to_string(serial++));
        mem_reset_with_blank_bios();
        native_candidates_reset();
        native_candidates_set_booted(true);
        native_loader_reset();
        native_cache_index_reset();
        native_inventory_reset();
        native_lookup_reset();
        native_cache_configure(root_.c_str(), "fixture", 0);
        native_tier_install_port();
    }
    void TearDown() override {
        native_install_port(nullptr);
        native_candidates_reset();
        native_loader_reset();
        native_cache_index_reset();
        native_inventory_reset();
        native_lookup_reset();
        for (const std::string& s : siblings_) fs::remove_all(s);
    }
    // A folder beside the root whose name begins with the root's (outside
    // the cache, yet close to it); removed after the test.
    std::string sibling(const std::string& suffix) {
        siblings_.push_back(root_ + suffix);
        return siblings_.back();
    }
    // The build folder of a compiler, or one of its segment subfolders.
    std::string folder(const std::string& compiler, const std::string& sub = "") const {
        char build[NATIVE_CACHE_PATH_SIZE];
        native_cache_build_folder(build, sizeof build, root_.c_str(), "fixture", compiler.c_str(), 0);
        std::string path = build;
        if (!sub.empty()) path += "/" + sub;
        fs::create_directories(path);
        return path;
    }
    // Copies a built module into dir as name (".so" added) with the manifest
    // text beside it; the new path.
    static std::string put(const std::string& dir, const std::string& name, const std::string& module,
                           const std::string& manifest) {
        fs::create_directories(dir);
        const std::string path = dir + "/" + name + ".so";
        fs::copy_file(module, path, fs::copy_options::overwrite_existing);
        std::ofstream(dir + "/" + name + ".ranges") << manifest;
        return path;
    }
    static bool exists(const std::string& path) { return fs::exists(path); }
    static NativeLoaderStats loader_stats() {
        NativeLoaderStats s;
        native_loader_get_stats(&s);
        return s;
    }
    std::string root_;
    std::vector<std::string> siblings_;
};

}  // namespace native_cache_test
