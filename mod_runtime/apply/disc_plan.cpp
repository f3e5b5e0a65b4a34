// The disc plan: the committed plan's guarded disc writes and overlays,
// patched into each sector the CD-ROM drive has just read. A raw read of a
// Mode 2 Form 1 sector runs two stages, the raw sector and then the 2048
// user bytes inside it. The first failing guard switches the whole disc
// plan off for the rest of the run. The plan adds no sectors or tracks, so
// the geometry queries leave the image's own standing.
#include "mod_runtime/modrt_disc.h"
#include "mod_runtime/modrt_launch.h"

#include "disc_audio/cdrom/cdrom_disc.h"
#include "mod_runtime/launch/modrt_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace CorvaneV4;

namespace {
constexpr u32 k_raw_size = 2352;
constexpr u32 k_user_size = 2048;
constexpr u32 k_user_offset = 24;  // sync, header and subheader of Mode 2
constexpr u32 k_min_form1_raw = k_user_offset + k_user_size;

const std::vector<u64>* positions_at(const ModSectorIndex& index, u32 lba) {
    auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

// The writes of the stage's form that lie wholly inside [s, f).
bool write_in_stage(const PlanWrite& w, u32 target, u64 s, u64 f) {
    return w.target == target && w.address >= s && w.address + w.expected.size() <= f;
}

// One stage on `data`; false when a guard failed (the plan is off then).
// Positions count in whole sectors of the stage's form; only what lies
// inside the `length` bytes at hand is touched.
bool patch_stage(ModRuntimeState& s, u32 lba, bool raw, u8* data, u32 length) {
    const u32 sector = raw ? k_raw_size : k_user_size;
    const ModSectorIndex& write_index = raw ? s.raw_write_index : s.user_write_index;
    const ModSectorIndex& overlay_index = raw ? s.raw_overlay_index : s.user_overlay_index;
    const std::vector<u64>* writes = positions_at(write_index, lba);
    const std::vector<u64>* overlays = positions_at(overlay_index, lba);
    if (!writes && !overlays) return true;

    const ModPlan& plan = s.active_plan;
    const u32 target = raw ? PLAN_TARGET_DISC_RAW : PLAN_TARGET_DISC_USER;
    const u64 start = (u64)lba * sector, end = start + std::min(length, sector);
    if (writes) {
        for (u64 i : *writes) {
            const PlanWrite& w = plan.writes[i];
            if (!write_in_stage(w, target, start, end)) continue;
            if (std::memcmp(data + (w.address - start), w.expected.data(), w.expected.size()) == 0) continue;
            std::fprintf(stderr, "corvane: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay disabled)\n",
                         plan.id.c_str(), lba, (size_t)(w.address - start));
            s.disc_guard_failed = true;
            return false;
        }
        for (u64 i : *writes) {
            const PlanWrite& w = plan.writes[i];
            if (!write_in_stage(w, target, start, end)) continue;
            u8* at = data + (w.address - start);
            if (w.fields.empty()) {
                std::memcpy(at, w.replacement.data(), w.replacement.size());
                continue;
            }
            for (const PlanWriteField& f : w.fields) std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
        }
    }
    if (overlays) {
        for (u64 i : *overlays) {
            const PlanOverlay& o = plan.overlays[i];
            const u64 from = std::max(o.offset, start), to = std::min(o.offset + o.bytes.size(), end);
            if (from >= to) continue;
            std::memcpy(data + (from - start), o.bytes.data() + (from - o.offset), to - from);
        }
    }
    return true;
}

// The raw sector holds Mode 2 Form 1 user data: mode byte 2 and the
// subheader's Form 2 bit (submode bit 5) clear.
bool holds_form1_user_data(const u8* data, u32 length) {
    return length >= k_min_form1_raw && data[15] == 2 && (data[18] & 0x20) == 0;
}

void plan_apply_disc_sector(u32 lba, bool raw, u8* data, u32 length) {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available || length == 0 || !data || s.disc_guard_failed) return;
    const bool user_stage = raw && holds_form1_user_data(data, length);
    if (!patch_stage(s, lba, raw, data, length)) return;
    if (user_stage) patch_stage(s, lba, false, data + k_user_offset, k_user_size);
}
}  // namespace

void modrt_enable_disc_plan() { modrt_state().disc_plan_enabled = true; }

void modrt_patch_disc_sector(i32 lba, i32 kind, u8* data, i32 length) {
    ModRuntimeState& s = modrt_state();
    if (!s.disc_plan_enabled || length <= 0 || lba < 0) return;
    plan_apply_disc_sector((u32)lba, kind != 0, data, (u32)length);
}

u32 modrt_get_appended_base_lba() { return 0; }
u32 modrt_extend_disc_length(i32 length) { return (u32)length; }
bool modrt_read_appended_sector(u32, i32, u8*, u32) { return false; }
i32 modrt_get_virtual_track_count() { return 0; }
u32 modrt_get_virtual_track_start(i32) { return 0; }
i32 modrt_read_virtual_track_sector(u32, u8*, u32, i32*) { return 0; }

void modrt_install_disc_plan() {
    static const CdromDiscPlan plan = {
        modrt_get_appended_base_lba,    modrt_extend_disc_length,      modrt_read_appended_sector,
        modrt_patch_disc_sector,        modrt_get_virtual_track_count, modrt_get_virtual_track_start,
        modrt_read_virtual_track_sector,
    };
    cdrom_set_disc_plan(&plan);
}
