// The capture store's tests: a guest machine with 2 MiB of RAM, the store
// reset around each test, a scratch folder for its files, and helpers that
// mark tracking bits as the interpreter and the dispatch would.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/cpu/interp.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/native_port.h"
#include "native_tier/capture/capture_store.h"
#include "tests/support/guest_machine.h"
#include "tests/support/test_paths.h"

namespace capture_test {

inline void mark_executed(u32 offset) {
    executed_word_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
    executed_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
}

inline void mark_entry(u32 offset, u32 segment) {
    dispatch_entry_bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31);
    segment_bitmaps[segment * INTERP_EXEC_WORD_COUNT + (offset >> 7)] |= 1u << ((offset >> 2) & 31);
}

inline bool executed(u32 offset) { return (executed_word_bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1; }

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CaptureTest : public ::testing::Test {
  protected:
    GuestMachine m;
    std::string dir, latest;

    void SetUp() override {
        m.reset("capture");
        capture_store_reset();
        interp_clear_exec_tracking();
        cpu_set_boot_point_reached(false);
        dir = test_temp_dir("capture-files");
        latest = dir + "/overlay_captures.json";
    }
    void TearDown() override {
        capture_store_reset();
        native_install_port(nullptr);
        interp_clear_exec_tracking();
        cpu_set_boot_point_reached(false);
    }
    // The store on `latest`, switched on; with history, the addendum too.
    void start(bool history = false, const char* immutable_dir = nullptr) {
        ASSERT_TRUE(capture_set_store_path(latest.c_str()));
        capture_set_enabled(true);
        if (history) capture_configure_history(true, immutable_dir, "test game");
    }
    // Past the boot point, one seed arms the store.
    void arm() {
        cpu_set_boot_point_reached(true);
        static const u8 byte = 1;
        capture_store_record_dma_seed(0x1000, 1, &byte);
        ASSERT_TRUE(capture_store_armed());
    }
};

}  // namespace capture_test
