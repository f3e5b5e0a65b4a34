// Passes over the catalogue until no implicit activation happens: a
// feature switched on in one pass may have requirements of its own, which
// the next pass checks. The handled set keeps each (owner, owning feature,
// needed package, needed feature) from being checked or reported twice, so
// the passes end.
#include "mods/resolve/mod_requirements.h"

#include <array>

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_version.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

namespace {
using HandledSet = std::set<std::array<std::string, 4>>;

// Answers with a reference, not a copy: one into the map shows later changes to that entry, while
// a missing id gives the shared empty selection without inserting anything.
const ModSelection& entry_or_empty(const ModSelections& selections, const std::string& id) {
    const auto found = selections.find(id);
    return found == selections.end() ? mod_empty_selection() : found->second;
}

// The state of one check_selection call. The manager is only read and activations land in
// effective; handled lasts across the passes, while changed is reset before each.
struct Check {
    const ModPackageManager& manager;
    ModSelections effective;
    HandledSet handled;
    bool changed = false;
    std::vector<ModImplicitActivation>* activations;
    std::vector<ModRequirementFailure>* failures;
    std::vector<std::string>* messages;

    // Whether `r` of `owner` applies under `selection` and is seen the
    // first time in this check.
    bool applies(const std::string& owner, const ModPackage& package, const ModSelection& selection,
                 const ModRequirement& r) {
        if (!mod_find_feature(package.features, r.feature)) return false;
        if (!mod_feature_enabled(package, selection, r.feature)) return false;
        if (!mod_condition_holds(package, selection, r.feature, r.conditions)) return false;
        // Recorded only once the feature is on and its conditions hold, so a requirement that does
        // not apply yet stays open for a later pass.
        return handled.insert({owner, r.feature, r.package, r.requires_feature}).second;
    }

    // Meets `r` or says why not; an empty answer means met (maybe by an
    // implicit activation).
    std::string meet(const std::string& owner, const ModRequirement& r) {
        const std::string& q = r.package;
        const auto versions = manager.catalog.find(q);
        if (versions == manager.catalog.end() || versions->second.empty())
            return "package " + q + " is not in this build's mod catalog";
        const ModSelection& needed_selection = entry_or_empty(effective, q);
        const ModPackage* needed = manager.find_package(q, needed_selection.version);
        if (!needed) return "the selected version of " + q + " is not installed";
        const std::string& v = needed->version;
        if (!mod_version_satisfies(v, r.version)) return q + " " + v + " does not satisfy " + r.version;
        const ModFeature* g = mod_find_feature(needed->features, r.requires_feature);
        if (!g || g->package_level) return q + " " + v + " has no feature " + r.requires_feature;
        if (mod_feature_enabled(*needed, needed_selection, g->id)) return std::string();

        // Works on a copy, so a failure part way through the needed features leaves effective as
        // it was; the copy is stored only on success.
        ModSelection working = needed_selection;
        ModFeatureSelection& choice = working.features[g->id];
        choice.enabled = true;
        // Without has_choice, mod_feature_enabled would ignore enabled and fall back to the
        // manifest's default.
        choice.has_choice = true;
        std::set<std::string> enabling;
        std::string error;
        if (!mod_enable_required_features(*needed, working, g->id, enabling, &error)) return error;
        effective[q] = std::move(working);
        // Asks for another pass, since the package just changed may already have been visited in
        // this one. Only the feature the requirement names is listed in activations, not those it
        // pulled in inside its own package.
        changed = true;
        if (activations) activations->push_back({q, g->id, owner, r.feature});
        return std::string();
    }

    void pass() {
        for (const auto& [id, versions] : manager.catalog) {
            // A copy: an activation below may replace entries of `effective`.
            const ModSelection selection = entry_or_empty(effective, id);
            const ModPackage* package = manager.find_package(id, selection.version);
            if (!package) continue;
            for (const ModRequirement& r : package->requirements) {
                if (!applies(id, *package, selection, r)) continue;
                const std::string reason = meet(id, r);
                if (!reason.empty()) mod_describe_requirement_failure(messages, failures, id, r, reason);
            }
        }
    }
};
}  // namespace

void mod_describe_requirement_failure(std::vector<std::string>* messages, std::vector<ModRequirementFailure>* failures,
                                      const std::string& owner, const ModRequirement& r, const std::string& reason) {
    std::string message =
        owner + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature + ", but " + reason;
    // Copied here and moved into the record below; the order matters, because a moved-from string
    // no longer has dependable content.
    if (messages) messages->push_back(message);
    if (failures)
        failures->push_back({std::move(message), "requirement:" + r.package + "/" + r.requires_feature, owner, r.feature,
                             r.package, r.requires_feature});
}

bool mod_enable_required_features(const ModPackage& package, ModSelection& working, const std::string& feature,
                                  std::set<std::string>& enabling, std::string* error) {
    // A feature already being expanded counts as met. With x needing y and y needing x, the inner
    // call for x returns true at once and both end up switched on.
    if (!enabling.insert(feature).second) return true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != MOD_CONSTRAINT_REQUIRES_FEATURE || c.feature != feature) continue;
        const ModFeature* needed = mod_find_feature(package.features, c.requires_feature);
        if (!needed || needed->package_level) {
            if (error) *error = feature + ": has an invalid feature requirement";
            enabling.erase(feature);
            return false;
        }
        ModFeatureSelection& choice = working.features[needed->id];
        choice.enabled = true;
        choice.has_choice = true;
        // Overwrites a value already stored in working, including one the user chose; if several
        // constraints set the same option, the one applied last stays.
        if (!c.requires_option.empty()) choice.values[c.requires_option] = c.requires_value;
        if (!mod_enable_required_features(package, working, needed->id, enabling, error)) {
            enabling.erase(feature);
            return false;
        }
    }
    // Leaves the path again, so enabling holds only the features being expanded, not all those
    // visited. If x needs y and z, and both need w, then w is expanded under each of them.
    enabling.erase(feature);
    return true;
}

ModSelections ModPackageManager::check_selection(std::vector<ModImplicitActivation>* activations,
                                                 std::vector<ModRequirementFailure>* failures,
                                                 std::vector<std::string>* messages) const {
    // Starts from a copy of the stored selections, so implicit activations reach only the returned
    // result and the user's recorded choices stay unchanged.
    Check check{*this, selections, {}, false, activations, failures, messages};
    // Say b is visited before a, a/x needs b/y, and b/y needs c/z. Pass one switches on b/y after
    // b was visited, pass two finds b's requirement and switches on c/z, and pass three, if c/z
    // needs nothing more, changes nothing and ends the loop.
    do {
        check.changed = false;
        check.pass();
    } while (check.changed && !catalog.empty());
    // A returned member is not moved implicitly, so std::move spares a copy of the whole map.
    return std::move(check.effective);
}

}  // namespace CorvaneV4
