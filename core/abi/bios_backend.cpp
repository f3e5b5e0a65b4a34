// BIOS backend registry: up to eight descriptors with the built-in one in
// slot 0, and the active one through which all guest BIOS code is entered.
#include "core/abi/bios_backend.h"

#include <cstring>

#include "core/boot/kernel_tier.h"

namespace {
struct Registry {
    const BiosBackend* slots[BACKEND_MAX];
    u32 count;
    bool builtin_placed;
    const BiosBackend* active;
    BiosBackendInfo info;   // copy of the active backend's info block
    const BiosFunctionRange* function_ranges;
    u64 function_range_count;
    const BiosPatchRange* patch_ranges;
    u64 patch_range_count;
};
Registry s_reg;

const BiosBackend* s_builtin;   // registered by the built-in BIOS module

// The built-in descriptor takes slot 0, ahead of anything stored before
// it. The module registers while the program starts, so in practice it is
// placed before anything else.
void place_builtin(void) {
    if (s_reg.builtin_placed || !s_builtin || s_reg.count >= BACKEND_MAX) return;
    s_reg.builtin_placed = true;
    for (u32 i = s_reg.count; i > 0; --i) s_reg.slots[i] = s_reg.slots[i - 1];
    s_reg.slots[0] = s_builtin;
    s_reg.count++;
}
}  // namespace

void backend_register_builtin(const BiosBackend* desc) {
    if (s_builtin || !desc) return;
    s_builtin = desc;
    place_builtin();
}

int backend_register(const BiosBackend* desc) {
    place_builtin();
    if (!desc || !desc->info) return 0;
    for (u32 i = 0; i < s_reg.count; ++i)
        if (s_reg.slots[i] == desc) return 1;
    if (s_reg.count >= BACKEND_MAX) return 0;
    s_reg.slots[s_reg.count++] = desc;
    return 1;
}

const BiosBackend* backend_builtin(void) { return s_builtin; }

const BiosBackend* backend_find_builtin(void) {
    place_builtin();
    for (u32 i = 0; i < s_reg.count; ++i)
        if (s_reg.slots[i]->info && s_reg.slots[i]->info->builtin) return s_reg.slots[i];
    return nullptr;
}

bool backend_has_loaded_module(void) {
    place_builtin();
    for (u32 i = 0; i < s_reg.count; ++i)
        if (s_reg.slots[i]->info && !s_reg.slots[i]->info->builtin) return true;
    return false;
}

u32 backend_count(void) {
    place_builtin();
    return s_reg.count;
}

const BiosBackend* backend_at(u32 index) {
    place_builtin();
    return index < s_reg.count ? s_reg.slots[index] : nullptr;
}

int backend_activate(const BiosBackend* desc) {
    place_builtin();
    if (!desc || !desc->info) return 0;
    s_reg.active = desc;
    std::memcpy(&s_reg.info, desc->info, sizeof s_reg.info);
    s_reg.function_ranges = desc->function_ranges;
    s_reg.function_range_count = desc->function_ranges ? desc->function_range_count : 0;
    s_reg.patch_ranges = desc->patch_ranges;
    s_reg.patch_range_count = desc->patch_ranges ? desc->patch_range_count : 0;
    // The service tiers depend on the backend's anchors: main switches them
    // on again as the settings ask.
    kernel_configure_hle(false, false);
    return 1;
}

const BiosBackend* backend_active(void) { return s_reg.active; }
const BiosBackendInfo* backend_active_info(void) { return s_reg.active ? &s_reg.info : nullptr; }

const BiosFunctionRange* backend_function_ranges(u64* count) {
    if (count) *count = s_reg.function_range_count;
    return s_reg.function_ranges;
}

const BiosPatchRange* backend_patch_ranges(u64* count) {
    if (count) *count = s_reg.patch_range_count;
    return s_reg.patch_ranges;
}

void backend_enter(CpuContext* ctx, u32 pc) {
    const BiosBackend* be = s_reg.active;
    if (be && be->entry) be->entry(ctx, pc);
}

void backend_call_until(CpuContext* ctx, u32 pc, u32 stop) {
    const BiosBackend* be = s_reg.active;
    if (be && be->entry_until) be->entry_until(ctx, pc, stop);
}
