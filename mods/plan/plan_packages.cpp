// The first half of a resolution: the selection as requirements make it,
// the packages that take part (an enabled feature and a matching target),
// their dependencies, conflicts, constraints, stored values and resolver,
// and the order in which they contribute (dependencies first).
#include <set>

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_version.h"
#include "mods/plan/plan_internal.h"
#include "mods/plugins/plugin_registry.h"
#include "mods/resolve/mod_effective.h"
#include "mods/resolve/mod_requirements.h"

namespace CorvaneV4 {

namespace {
// All three parts must hold, but "*" accepts any game id and an empty hash accepts any image. A
// target with game id "*" and only a disc hash thus matches that disc whatever the executable.
// Hashes are compared as text, so letter case counts.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256) {
    return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
           (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
}

// Must run before anything calls selection_of, which reads the r.effective filled here.
// Activations and failures are copied into the plan's own lists, which deactivate leaves alone, so
// a caller can still show them for a plan that failed.
void effective_selection(PlanResolution& r) {
    std::vector<ModImplicitActivation> activations;
    std::vector<ModRequirementFailure> failures;
    r.effective = r.manager.check_selection(&activations, &failures, &r.plan.errors);
    for (ModImplicitActivation& a : activations)
        r.plan.implicit_activations.push_back({std::move(a.package), std::move(a.feature),
                                               std::move(a.required_by_package), std::move(a.required_by_feature)});
    for (ModRequirementFailure& f : failures)
        r.plan.conflicts.push_back({std::move(f.message), std::move(f.key), std::move(f.package), std::move(f.feature),
                                    std::move(f.required_package), std::move(f.required_feature)});
}

// Fills r.active from the catalog. The feature test comes before the target test, so an installed
// package for another game raises no error as long as nothing in it is enabled.
void active_packages(PlanResolution& r, const std::string& game_id, const std::string& exe_sha256,
                     const std::string& disc_sha256) {
    for (const auto& [id, versions] : r.manager.catalog) {
        const ModSelection& selection = r.selection_of(id);
        const ModPackage* package = r.manager.find_package(id, selection.version);
        if (!package) {
            // Only an id with an entry in the effective selection is reported; for one without an
            // entry, finding no package is no error.
            if (r.effective.count(id)) r.plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        bool any_enabled = false;
        for (const ModFeature& f : package->features)
            if (mod_feature_enabled(*package, selection, f.id)) {
                any_enabled = true;
                break;
            }
        if (!any_enabled) continue;
        bool matched = false;
        // One matching target is enough. A package that lists no targets matches nothing and is
        // reported below.
        for (const ModTarget& t : package->targets)
            if (target_matches(t, game_id, exe_sha256, disc_sha256)) {
                matched = true;
                break;
            }
        if (matched)
            r.active[id] = package;
        else
            r.plan.errors.push_back("package does not target this game/image: " + id);
    }
}

// A stored value of an enabled feature's option that the option refuses.
void check_stored_values(PlanResolution& r, const std::string& id, const ModPackage& package,
                         const ModSelection& selection) {
    for (const ModOption& o : package.options) {
        const ModFeature* f = mod_find_feature(package.features, o.feature);
        if (!f || !mod_feature_enabled(package, selection, f->id)) continue;
        const ModOptionValues* values = nullptr;
        // Values live in two places: those of a package-level feature in the selection itself,
        // those of other features in the feature's own entry. Where there is no such entry,
        // nothing is stored and there is nothing to check.
        if (f->package_level) {
            values = &selection.values;
        } else if (const ModFeatureSelection* choice = mod_find_feature_selection(package.features, selection, f->id)) {
            values = &choice->values;
        }
        if (!values) continue;
        const auto stored = values->find(o.id);
        // An option without a stored value is passed over; only a value that is present can be
        // refused.
        if (stored != values->end() && !mod_option_accepts(o, stored->second))
            r.plan.errors.push_back(id + "/" + o.feature + ": invalid value for " + o.id);
    }
}

// Needs r.active complete, because dependencies and conflicts are looked up there. It only appends
// errors and removes no package, so one run reports the problems of all active packages.
void validate(PlanResolution& r) {
    std::vector<std::string>& errors = r.plan.errors;
    for (const auto& [id, package] : r.active) {
        for (const ModDependency& d : package->dependencies) {
            const auto dependency = r.active.find(d.id);
            // A dependency that is installed but not active counts as missing. The version is
            // tested only for an active one, so a dependency gives at most one of the two
            // messages.
            if (dependency == r.active.end())
                errors.push_back(id + " requires enabled package " + d.id);
            else if (!mod_version_satisfies(dependency->second->version, d.version))
                errors.push_back(id + " requires " + d.id + " " + d.version);
        }
        // It is enough that one side names the other. When both do, each reports the conflict
        // under its own id.
        for (const std::string& other : package->conflicts)
            if (r.active.count(other)) errors.push_back(id + " conflicts with " + other);
        const ModSelection& selection = r.selection_of(id);
        std::string feature, reason;
        if (!ModPackage::constraints_hold(*package, selection, &feature, &reason))
            errors.push_back(id + "/" + feature + ": " + reason);
        if (r.effective.count(id)) check_stored_values(r, id, *package, selection);
        // The name is what follows the prefix: "builtin:abc" asks the registry for "abc". A
        // resolver text without the prefix, an empty one included, is not examined here.
        constexpr std::string_view builtin = "builtin:";
        if (package->resolver.starts_with(builtin)) {
            const std::string name = package->resolver.substr(builtin.size());
            // The registry of built-in resolvers is empty in this program.
            if (!mod_builtin_resolver_is_available(name))
                errors.push_back(id + ": built-in resolver is unavailable: " + name);
        }
    }
}

// fresh must stay first: state[id] creates a missing entry with the value zero, and that has to
// mean not yet visited.
enum class Visit { fresh, in_progress, done };

// Depth first, with the package appended after its dependencies. If A needs B and B needs C, a
// visit to A appends C, B, A.
void visit(PlanResolution& r, std::map<std::string, Visit>& state, const std::string& id) {
    const Visit s = state[id];
    if (s == Visit::done) return;
    // Reached again while its own dependencies are still being visited. With A and B needing each
    // other, A starts B, B asks for A, and this branch reports A; returning here is what ends the
    // recursion.
    if (s == Visit::in_progress) {
        r.plan.errors.push_back("dependency cycle includes " + id);
        return;
    }
    state[id] = Visit::in_progress;
    // at() throws for an id that is not active, so callers pass only ids found in r.active.
    const ModPackage* package = r.active.at(id);
    // The set drops repeated ids and sorts the rest, so the plan order, and with it the plan id,
    // does not depend on how the manifest orders its dependencies. Inactive ones are left out
    // because validate has already reported them.
    std::set<std::string> needed;
    for (const ModDependency& d : package->dependencies)
        if (r.active.count(d.id)) needed.insert(d.id);
    for (const std::string& d : needed) visit(r, state, d);
    state[id] = Visit::done;
    r.plan.packages.push_back(package);
}
}  // namespace

// Returns a reference into effective where there is an entry, so it must not be used after that
// map is changed or moved away, as resolve does at its end.
const ModSelection& PlanResolution::selection_of(const std::string& id) const {
    const auto entry = effective.find(id);
    return entry == effective.end() ? mod_empty_selection() : entry->second;
}

void plan_choose_packages(PlanResolution& r, const std::string& game_id, const std::string& exe_sha256,
                          const std::string& disc_sha256) {
    effective_selection(r);
    active_packages(r, game_id, exe_sha256, disc_sha256);
    validate(r);
    std::map<std::string, Visit> state;
    // Starts from the ids in map order, so packages that do not depend on each other contribute in
    // the order of their ids.
    for (const auto& [id, package] : r.active) visit(r, state, id);
}

}  // namespace CorvaneV4
