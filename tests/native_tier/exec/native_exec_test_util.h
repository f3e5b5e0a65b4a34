// A guest machine with the native tier's candidate table and native
// execution reset, booted and installed in the machine's port, and guest
// functions in the overlay region that tests register as candidates with
// host functions linked into the test.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"
#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/exec/native_exec_internal.h"
#include "native_tier/index/cache_inventory.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_port_install.h"
#include "platform/hash_crc32.h"
#include "tests/support/guest_machine.h"

// Guest code: v0 += 5, return (three words).
constexpr u32 WORDS_ADD5[] = {0x24420005, 0x03E00008, 0x00000000};
constexpr u32 RETURN_PC = 0x80001234;   // r31 of the calls; never executed

class NativeExecTest : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override {
        m.reset("native_exec");
        native_candidates_reset();
        native_exec_reset();
        native_lookup_reset();
        native_inventory_reset();
        native_loader_reset();
        native_candidates_set_booted(true);
        native_tier_install_port();
        saved_static_code_ = static_code_present;
        static_code_present = 1;
        ctx.gpr[GPR_RA] = RETURN_PC;
    }
    void TearDown() override {
        native_install_port(nullptr);
        native_candidates_reset();
        native_exec_reset();
        native_lookup_reset();
        static_code_present = saved_static_code_;
        mem_set_store_observer(nullptr);
    }
    i32 saved_static_code_ = 0;
    // Guest words at a guest address (through the host path).
    void place(u32 address, std::initializer_list<u32> words) { m.poke(address, words); }
    void place(u32 address, const u32* words, size_t n) {
        for (size_t i = 0; i < n; ++i) mem_host_write32(address + 4 * (u32)i, words[i]);
    }
    // A candidate for `entry` over its ranges as RAM holds them now; the
    // load generation advances as after a module load.
    static i32 reg(u32 entry, NativeFunctionFn fn, std::vector<std::pair<u32, u32>> ranges, u8 kind = 2,
                   i32 dll = -1) {
        std::vector<u32> starts, lengths;
        u32 crc = 0xFFFFFFFFu;
        for (auto [start, length] : ranges) {
            starts.push_back(start);
            lengths.push_back(length);
            crc = crc32_update(crc, mem_get_ram() + (start & ram_mask), length);
        }
        const i32 index =
            native_register_candidate(entry, fn, starts.data(), lengths.data(), (i32)starts.size(), ~crc, dll, kind);
        native_candidates_bump_load_generation();
        return index;
    }
    static NativeExecStats stats() {
        NativeExecStats s;
        native_exec_get_stats(&s);
        return s;
    }
};
