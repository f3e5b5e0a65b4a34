// The guard and write passes of the RAM plan. Patched bytes are host
// stores, and each patched range is reported as modified code so the core
// stops running the translated functions over it.
#include "mod_runtime/apply/ram_plan.h"

#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_restore.h"

#include <cstdio>
#include <unordered_map>

using namespace CorvaneV4;

namespace {
constexpr u32 k_physical_mask = 0x1FFFFFFF;

bool in_ram(const PlanWrite& w) { return w.target == PLAN_TARGET_MAIN_EXE; }

void store_bytes(u32 address, const std::vector<u8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) mem_host_write8(address + (u32)i, bytes[i]);
    mem_mark_code_dirty(address & k_physical_mask, (u32)bytes.size());
}

// With sparse fields only the fields are written; otherwise the whole
// replacement.
void plan_write_ram(const PlanWrite& w) {
    const u32 address = (u32)w.address;
    if (w.fields.empty()) {
        store_bytes(address, w.replacement);
        return;
    }
    for (const PlanWriteField& f : w.fields) store_bytes(address + (u32)f.offset, f.bytes);
}

// The first guest address whose byte differs from its guard, over every
// RAM write in plan order; false when all match.
bool first_guard_mismatch(const ModPlan& plan, u32* at) {
    for (const PlanWrite& w : plan.writes) {
        if (!in_ram(w)) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const u32 a = (u32)w.address + (u32)i;
            if ((u8)mem_read8(a) != w.expected[i]) {
                *at = a;
                return true;
            }
        }
    }
    return false;
}

// Guest address -> the byte the plan puts there; later writes win.
std::unordered_map<u32, u8> planned_bytes(const ModPlan& plan) {
    std::unordered_map<u32, u8> out;
    for (const PlanWrite& w : plan.writes) {
        if (!in_ram(w)) continue;
        const u32 base = (u32)w.address;
        if (w.fields.empty()) {
            for (size_t i = 0; i < w.replacement.size(); ++i) out[base + (u32)i] = w.replacement[i];
            continue;
        }
        for (const PlanWriteField& f : w.fields)
            for (size_t i = 0; i < f.bytes.size(); ++i) out[base + (u32)f.offset + (u32)i] = f.bytes[i];
    }
    return out;
}

// A state saved before or after the patch passes: every guarded byte holds
// either its expected byte or the byte the plan writes there.
bool restored_bytes_match(const ModPlan& plan, u32* at) {
    const std::unordered_map<u32, u8> planned = planned_bytes(plan);
    for (const PlanWrite& w : plan.writes) {
        if (!in_ram(w)) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const u32 a = (u32)w.address + (u32)i;
            const u8 b = (u8)mem_read8(a);
            if (b == w.expected[i]) continue;
            auto p = planned.find(a);
            if (p != planned.end() && p->second == b) continue;
            *at = a;
            return false;
        }
    }
    return true;
}
}  // namespace

void modrt_ram_plan_on_entry(u32 pc) {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available || s.ram_plan_status != RamPlanStatus::pending || (pc & k_physical_mask) != s.entry_address)
        return;
    const ModPlan& plan = s.active_plan;
    u32 at = 0;
    if (first_guard_mismatch(plan, &at)) {
        std::fprintf(stderr, "corvane: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.id.c_str(), at);
        s.ram_plan_status = RamPlanStatus::rejected;
        return;
    }
    for (const PlanWrite& w : plan.writes)
        if (in_ram(w)) plan_write_ram(w);
    s.ram_plan_status = RamPlanStatus::applied;
    if (!plan.writes.empty()) {
        std::printf("corvane: applied mod plan %s\n", plan.id.c_str());
        std::fflush(stdout);
    }
}

void modrt_reapply_ram_plan() {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available || !s.active_plan.active || s.own_view_only) return;
    if (s.ram_plan_status == RamPlanStatus::rejected) return;
    const ModPlan& plan = s.active_plan;
    if (s.ram_plan_status == RamPlanStatus::pending) {
        u32 at = 0;
        if (!restored_bytes_match(plan, &at)) {
            std::fprintf(stderr, "corvane: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                         plan.id.c_str(), at);
            return;
        }
    }
    bool wrote = false;
    for (const PlanWrite& w : plan.writes) {
        if (!in_ram(w)) continue;
        plan_write_ram(w);
        wrote = true;
    }
    s.ram_plan_status = RamPlanStatus::applied;
    if (wrote) {
        std::printf("corvane: reapplied mod plan %s after savestate restore\n", plan.id.c_str());
        std::fflush(stdout);
    }
}
