// The steps of ModPackageManager::resolve, shared by the files of this
// room: which packages take part, what each contributes, and the checks
// over the whole plan. Every step appends its messages to the plan's
// errors and carries on, so one resolution reports all it can see.
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mods/plan/mod_plan.h"

namespace CorvaneV4 {

// One resolution in progress.
struct PlanResolution {
    const ModPackageManager& manager;
    ModPlan& plan;
    ModSelections effective;  // the checked selection; the stored one is never read
    std::map<std::string, const ModPackage*> active;  // by id
    bool skip_preparer_resources = false;

    // The effective selection of `id`, or the empty one.
    const ModSelection& selection_of(const std::string& id) const;
};

// Effective selection, active packages for the game identity, their
// validation and their dependency order into plan.packages.
void plan_choose_packages(PlanResolution& r, const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256);

// What one active package contributes, in plan order.
void plan_add_derived_discs(const ModPackage& package, const ModSelection& selection, ModPlan& plan);
void plan_add_writes(const ModPackage& package, const ModSelection& selection, ModPlan& plan);
void plan_add_overlays(const PlanResolution& r, const ModPackage& package, const ModSelection& selection);
void plan_add_plugins(const ModPackage& package, const ModSelection& selection, ModPlan& plan);
void plan_add_resources(const PlanResolution& r, const ModPackage& package, const ModSelection& selection);

// Drops exact duplicates and reports every collision between entries of
// the plan: derived discs, plug-in ids, writes, overlays.
void plan_check_collisions(ModPlan& plan);

// `entries` sorted by their `order`, equal keys in list order.
template <class Entry>
std::vector<const Entry*> plan_by_order(std::vector<const Entry*> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return entries;
}

}  // namespace CorvaneV4
