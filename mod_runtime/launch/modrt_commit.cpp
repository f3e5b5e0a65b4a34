/*
 * Takes a resolved plan through its checks and makes it the one the runtime uses. Each check can
 * stop the commit with a reason, and the shared state's active plan is replaced only after the
 * last of them has passed. The sector indexes hold positions in that plan's lists, so they are
 * rebuilt right after it is moved in.
 */
#include "mod_runtime/launch/modrt_commit.h"

#include "mod_runtime/launch/derived_disc.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/netplay/netplay_mods.h"

#include <cstdio>

using namespace CorvaneV4;

namespace {
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Every resource must carry verified media so both sides of a session hold
// the same bytes; then the session's agreement check.
bool netplay_checks(const ModPlan& plan, std::string* reason) {
    for (const PlanResourceBinding& r : plan.resources) {
        // A resource passes with non-empty media and a digest of 64 characters, the length of a
        // SHA-256 in hex. The first one that falls short ends the check and is named in the
        // reason.
        if (r.media && !r.media->empty() && r.sha256.size() == 64) continue;
        *reason = r.package_id + "/" + r.feature_id + ": netplay requires a verified size and SHA-256 for resource " +
                  r.resource_id;
        return false;
    }
    return netplay_compare_mod_resolve(reason);
}

bool overlays_match_stock(const ModPlan& plan, const std::string& stock_path, std::string* reason) {
    for (const PlanOverlay& o : plan.overlays) {
        // An overlay without an expected digest makes no claim about the stock bytes, so nothing
        // is read for it. Otherwise the range hashed is as long as the overlay's own bytes.
        if (o.expected_sha256.empty()) continue;
        std::string hex;
        if (!modrt_hash_stock_range(stock_path, o.target, o.offset, o.bytes.size(), &hex, reason)) return false;
        if (hex != o.expected_sha256) {
            *reason = o.package_id + "/" + o.feature_id + ": stock overlay range checksum failed";
            return false;
        }
    }
    return true;
}

}  // namespace

void modrt_rebuild_sector_indexes(ModRuntimeState& s) {
    s.raw_write_index.clear();
    s.user_write_index.clear();
    s.raw_overlay_index.clear();
    s.user_overlay_index.clear();
    const ModPlan& plan = s.active_plan;
    for (u64 i = 0; i < plan.writes.size(); ++i) {
        const PlanWrite& w = plan.writes[i];
        // A write is listed under the sector that holds its address: raw address 7056 goes to LBA
        // 3, as 7056 / 2352 = 3.
        if (w.target == PLAN_TARGET_DISC_RAW) s.raw_write_index[(u32)(w.address / 2352)].push_back(i);
        if (w.target == PLAN_TARGET_DISC_USER) s.user_write_index[(u32)(w.address / 2048)].push_back(i);
    }
    for (u64 i = 0; i < plan.overlays.size(); ++i) {
        const PlanOverlay& o = plan.overlays[i];
        const bool raw = o.target == PLAN_TARGET_DISC_RAW;
        if (!raw && o.target != PLAN_TARGET_DISC_USER) continue;
        const u64 size = raw ? 2352 : 2048;
        ModSectorIndex& index = raw ? s.raw_overlay_index : s.user_overlay_index;
        // An overlay is listed under each sector from its first byte to its last. A user overlay
        // at offset 2000 with 100 bytes ends at byte 2099, so it appears under LBA 0 and LBA 1.
        const u64 first = o.offset / size, last = (o.offset + o.bytes.size() - 1) / size;
        for (u64 lba = first; lba <= last; ++lba) index[(u32)lba].push_back(i);
    }
}
bool modrt_commit_plan(ModPlan plan, bool save_selection, bool verify_for_netplay, std::string* error_out) {
    ModRuntimeState& s = modrt_state();
    // Stored before any check, so the errors of a refused plan can still be looked up.
    s.last_plan = plan;
    for (const PlanImplicitActivation& a : plan.implicit_activations)
        std::printf("corvane: mod feature %s/%s activated implicitly (required by %s/%s)\n", a.package_id.c_str(),
                    a.feature_id.c_str(), a.required_by_package.c_str(), a.required_by_feature.c_str());
    if (!plan.active) return modrt_fail(s, join_lines(plan.errors), error_out);

    std::string reason;
    if (verify_for_netplay && !netplay_checks(plan, &reason)) return modrt_fail(s, reason, error_out);
    if (!overlays_match_stock(plan, s.stock_disc_path, &reason)) return modrt_fail(s, reason, error_out);
    std::string derived;
    // The build has already put its reason in error_text; passing it through modrt_fail copies it
    // to the caller as well.
    if (!derived_build_disc(plan, &derived)) return modrt_fail(s, s.error_text, error_out);
    // Saved after the checks and the build, so a selection that cannot launch is not stored, and
    // before the install, so a failed save keeps the old plan running.
    if (save_selection && !s.manager.save_state(&reason)) return modrt_fail(s, reason, error_out);

    modrt_clear_hook_tables();
    s.active_plan = std::move(plan);
    modrt_rebuild_sector_indexes(s);
    s.derived_disc_path = derived;
    s.ram_plan_status = RamPlanStatus::pending;
    s.error_text.clear();
    return true;
}
