// What an active package contributes besides its writes: the derived disc
// of a legacy package, overlay payloads (read and checked here, once),
// trusted plug-ins, and the files bound to its features' resources with
// their donor media.
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_read_file.h"
#include "mods/manifest/mod_values.h"
#include "mods/plan/plan_internal.h"
#include "mods/plugins/plugin_registry.h"
#include "mods/resolve/mod_effective.h"
#include "mods/resolve/mod_resources.h"

namespace CorvaneV4 {

namespace {
// The state of a feature of some package: enabled only when that package
// takes part and declares the feature.
bool feature_state(const PlanResolution& r, const std::string& package_id, const std::string& feature) {
    // Looks in r.active and not in the catalog, so a feature of an installed package that is
    // switched off or made for another game counts as disabled here.
    const auto active = r.active.find(package_id);
    if (active == r.active.end() || !mod_find_feature(active->second->features, feature)) return false;
    return mod_feature_enabled(*active->second, r.selection_of(package_id), feature);
}
}  // namespace

// Works only for a package whose single feature is package level; with two features, or one that
// is not package level, nothing is added whatever the package lists. The gate is the selection's
// own enabled flag, and entries keep their list order.
void plan_add_derived_discs(const ModPackage& package, const ModSelection& selection, ModPlan& plan) {
    if (package.features.size() != 1 || !package.features[0].package_level || !selection.enabled) return;
    const std::string& legacy = package.features[0].id;
    for (const ModDerivedDisc& d : package.derived_discs)
        if (mod_condition_holds(package, selection, legacy, d.conditions))
            plan.derived_discs.push_back(
                {d.kind, d.patch, d.patch_sha256, u64(d.output_size), d.output_sha256, package.id});
}

// Works in two passes: the first picks the overlays that apply, the second sorts them and reads
// their files. An overlay that is not picked is therefore never opened, and a damaged file behind
// it is no error.
void plan_add_overlays(const PlanResolution& r, const ModPackage& package, const ModSelection& selection) {
    std::vector<const ModOverlay*> overlays;
    for (const ModOverlay& o : package.overlays) {
        if (!mod_feature_enabled(package, selection, o.feature)) continue;
        if (!mod_condition_holds(package, selection, o.feature, o.conditions)) continue;
        // The wanted state may also be "disabled". With when_enabled false and the other package
        // not active, feature_state gives false, the two agree and the overlay stays; with
        // when_enabled true it would be skipped.
        if (o.has_when_feature && feature_state(r, o.when_package, o.when_feature) != o.when_enabled) continue;
        overlays.push_back(&o);
    }
    for (const ModOverlay* o : plan_by_order(std::move(overlays))) {
        const std::string owner = package.id + "/" + o->feature + ": ";
        PlanOverlay overlay;
        std::string error;
        // A failed read drops this overlay but not the loop, so the remaining files are still
        // checked and reported. The error makes resolve give up the plan at the end.
        if (!mod_read_file(o->file, overlay.bytes, &error)) {
            r.plan.errors.push_back(owner + error);
            continue;
        }
        // The size is compared first, so the hash is computed only for a payload of the right
        // length. After this test o->sha256 describes exactly the bytes held, which lets the
        // fingerprint list the hash in place of the payload.
        if (overlay.bytes.size() != o->size || mod_sha256_hex(overlay.bytes) != o->sha256) {
            r.plan.errors.push_back(owner + "overlay payload changed after installation");
            continue;
        }
        overlay.target = u32(o->target);
        overlay.offset = o->offset;
        overlay.sha256 = o->sha256;
        overlay.expected_sha256 = o->expected_sha256;
        overlay.package_id = package.id;
        overlay.feature_id = o->feature;
        r.plan.overlays.push_back(std::move(overlay));
    }
}

// Filters before it sorts and asks the registry, so a missing plug-in matters only when its
// feature is enabled and its conditions hold.
void plan_add_plugins(const ModPackage& package, const ModSelection& selection, ModPlan& plan) {
    std::vector<const ModPlugin*> plugins;
    for (const ModPlugin& p : package.plugins)
        if (mod_feature_enabled(package, selection, p.feature) &&
            mod_condition_holds(package, selection, p.feature, p.conditions))
            plugins.push_back(&p);
    for (const ModPlugin* p : plan_by_order(std::move(plugins))) {
        // A missing plug-in is an error and not a silent omission: the whole plan ends up
        // inactive.
        if (!mod_plugin_is_available(p->id)) {
            plan.errors.push_back(package.id + "/" + p->feature + ": trusted plugin is unavailable: " + p->id);
            continue;
        }
        plan.plugins.push_back({p->id, package.id, p->feature, u8(p->local_view), u8(p->input), u8(p->host_output)});
    }
}

void plan_add_resources(const PlanResolution& r, const ModPackage& package, const ModSelection& selection) {
    // When the caller asks for it, a package with preparation entries is passed over whole, so its
    // missing required resources raise no error either.
    if (r.skip_preparer_resources && !package.prepare.empty()) return;
    for (const ModResource& res : package.resources) {
        if (res.input_only || !mod_feature_enabled(package, selection, res.feature)) continue;
        const std::string owner = package.id + "/" + res.feature + ": ";
        std::filesystem::path path = mod_resolve_resource_path(package, selection, res, res.id);
        // An empty path means that nothing was resolved. That is an error for a required resource,
        // while an optional one is left out without a message.
        if (path.empty()) {
            if (res.required) r.plan.errors.push_back(owner + "required resource not selected: " + res.id);
            continue;
        }
        PlanResourceBinding binding{package.id, res.feature, res.id, std::move(path), res.format, res.sha256, {}};
        // Only a resource with a known hash has its media loaded and checked now. One without a
        // hash keeps an empty media and is known by its path alone, a difference the fingerprint
        // relies on.
        if (!res.sha256.empty()) {
            std::string reason;
            // Reads binding.path because the local path was moved from when the binding was built.
            if (!mod_load_donor_media(binding.path, res.format, res.size, res.sha256, binding.media, &reason)) {
                r.plan.errors.push_back(owner + res.id + ": " + reason);
                continue;
            }
        }
        r.plan.resources.push_back(std::move(binding));
    }
}

}  // namespace CorvaneV4
