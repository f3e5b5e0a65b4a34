// The outline of a resolution: packages, then what each contributes in
// dependency order, then the checks over the whole plan. Two gates: after
// the packages (a plan whose packages do not hold together is not built
// further) and at the end (any error leaves the plan inactive and empty).
#include "mods/manifest/mod_values.h"
#include "mods/plan/plan_internal.h"

namespace CorvaneV4 {

namespace {
// What an inactive plan keeps: its errors, conflicts and implicit
// activations.
void deactivate(ModPlan& plan) {
    plan.active = false;
    plan.id.clear();
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
    plan.selections.clear();
}
}  // namespace

const char* mod_plan_target_name(u32 target) {
    switch (target) {
    case PLAN_TARGET_MAIN_EXE: return "main_exe";
    case PLAN_TARGET_DISC_RAW: return "disc_raw";
    case PLAN_TARGET_DISC_USER: return "disc_user";
    default: return "unknown";
    }
}

ModPlan ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                   const std::string& disc_sha256, bool skip_preparer_resources) const {
    ModPlan plan;
    PlanResolution r{*this, plan, {}, {}, skip_preparer_resources};
    plan_choose_packages(r, game_id, exe_sha256, disc_sha256);
    if (!plan.errors.empty()) {
        deactivate(plan);
        return plan;
    }
    for (const ModPackage* package : plan.packages) {
        const ModSelection& selection = r.selection_of(package->id);
        plan_add_derived_discs(*package, selection, plan);
        plan_add_writes(*package, selection, plan);
        plan_add_overlays(r, *package, selection);
        plan_add_plugins(*package, selection, plan);
        plan_add_resources(r, *package, selection);
    }
    plan_check_collisions(plan);
    if (!plan.errors.empty()) {
        deactivate(plan);
        return plan;
    }
    plan.selections = std::move(r.effective);
    const std::string text = mod_plan_fingerprint_text(plan, disc_sha256);
    plan.id = mod_sha256_hex(std::vector<u8>(text.begin(), text.end()));
    plan.active = true;
    return plan;
}

}  // namespace CorvaneV4
