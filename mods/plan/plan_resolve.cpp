#include "mods/plan/mod_plan.h"

namespace CorvaneV4 {

const char* mod_plan_target_name(u32 target) {
    switch (target) {
    case PLAN_TARGET_MAIN_EXE: return "main_exe";
    case PLAN_TARGET_DISC_RAW: return "disc_raw";
    case PLAN_TARGET_DISC_USER: return "disc_user";
    default: return "unknown";
    }
}

ModPlan ModPackageManager::resolve(const std::string&, const std::string&, const std::string&, bool) const {
    ModPlan plan;
    plan.errors.push_back("mod plan resolution is not available");
    return plan;
}

}  // namespace CorvaneV4
