// The runtime state set up by hand for the plan-application tests: mods
// available, a committed active plan built from the writes and overlays a
// test gives, the sector indexes rebuilt as the commit builds them, and a
// blank guest machine for the RAM plan.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/launch/modrt_state.h"

namespace plan_test {
using namespace CorvaneV4;

constexpr u32 k_entry = 0x80010000;
const std::string k_plan_id(64, 'a');

inline PlanWrite ram_write(u32 address, std::vector<u8> expected, std::vector<u8> replacement) {
    PlanWrite w;
    w.target = PLAN_TARGET_MAIN_EXE;
    w.address = address;
    w.expected = std::move(expected);
    w.replacement = std::move(replacement);
    w.package_id = "test.pkg";
    w.feature_id = "main";
    return w;
}

inline PlanWrite disc_write(u32 target, u64 address, std::vector<u8> expected, std::vector<u8> replacement) {
    PlanWrite w = ram_write(0, std::move(expected), std::move(replacement));
    w.target = target;
    w.address = address;
    return w;
}

inline PlanOverlay overlay(u32 target, u64 offset, std::vector<u8> bytes) {
    PlanOverlay o;
    o.target = target;
    o.offset = offset;
    o.bytes = std::move(bytes);
    o.package_id = "test.pkg";
    o.feature_id = "main";
    return o;
}

class PlanState : public testing::Test {
  protected:
    void SetUp() override {
        mem_clear_ram_expansion();
        mem_reset_with_blank_bios();
        reset();
    }
    void TearDown() override { reset(); }

    static void reset() {
        ModRuntimeState& s = modrt_state();
        modrt_drop_plan(s);
        s.mods_available = false;
        s.disc_plan_enabled = false;
        s.entry_address = k_entry & 0x1FFFFFFF;
    }

    // Commits `writes` and `overlays` as the active plan, indexed by sector.
    static void commit(std::vector<PlanWrite> writes, std::vector<PlanOverlay> overlays = {}) {
        ModRuntimeState& s = modrt_state();
        reset();
        s.mods_available = true;
        s.disc_plan_enabled = true;
        ModPlan& plan = s.active_plan;
        plan.active = true;
        plan.id = k_plan_id;
        plan.writes = std::move(writes);
        plan.overlays = std::move(overlays);
        modrt_rebuild_sector_indexes(s);
    }

    static void poke(u32 address, const std::vector<u8>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) mem_host_write8(address + (u32)i, bytes[i]);
    }
    static std::vector<u8> peek(u32 address, size_t n) {
        std::vector<u8> out(n);
        for (size_t i = 0; i < n; ++i) out[i] = (u8)mem_read8(address + (u32)i);
        return out;
    }
};

}  // namespace plan_test
