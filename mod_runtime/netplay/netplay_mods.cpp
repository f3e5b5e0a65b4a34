/*
 * Decides what part of the player's mod selection survives into a netplay session. The LAN path
 * launches the whole selection and records the resulting plan id as the session fingerprint, or
 * puts the earlier state back. The own-view path first drops the plan, then resolves the selection
 * twice: once in full to find the features that may stay, and once restricted to them for the
 * commit. Both work on the shared runtime state and change the manager's selection only
 * temporarily or with a way back.
 */
#include "mod_runtime/netplay/netplay_mods.h"

#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_launch.h"

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>

using namespace CorvaneV4;

namespace {
// Built empty on first use; the setter, the LAN path and the agreement check all reach this one
// string.
std::string& content_fingerprint() {
    static std::string text;
    return text;
}

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string own_view_key(const std::string& package, const std::string& feature) { return package + "/" + feature; }
std::string package_wide_key(const std::string& package) { return package + "/*"; }

// One resource without a media path or a 64-character hash fails the whole plan, while a plan with
// no resources passes. Only the hash's length is tested here.
bool verified_resources(const ModPlan& plan) {
    for (const PlanResourceBinding& r : plan.resources)
        if (!r.media || r.media->empty() || r.sha256.size() != 64) return false;
    return true;
}

// Reads whatever selection the manager holds at that moment, which is why the own-view path swaps
// in its restricted copy before calling this.
ModPlan resolve_current(const ModRuntimeState& s) {
    return s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
}

// The manager's selection with every feature outside `keep` switched off
// as an explicit choice; the package-level switch of a legacy package
// stays as the user set it.
std::map<std::string, ModSelection> own_view_selection(const ModRuntimeState& s, const std::vector<std::string>& keep) {
    std::map<std::string, ModSelection> out = s.manager.selections;
    for (const auto& entry : s.manager.catalog) {
        const ModPackage* package = s.manager.find_selected_package(entry.first);
        if (!package) continue;
        for (const ModFeature& f : package->features) {
            if (f.package_level) continue;
            // Taken before the keep test, so a kept feature retains its stored selection, or gains
            // a default entry if it had none.
            ModFeatureSelection& fs = out[entry.first].features[f.id];
            if (std::find(keep.begin(), keep.end(), own_view_key(entry.first, f.id)) != keep.end()) continue;
            fs.enabled = false;
            fs.has_choice = true;
        }
    }
    return out;
}
}  // namespace

void modrt_set_content_fingerprint(const std::string& text) { content_fingerprint() = text; }
const std::string& modrt_get_content_fingerprint() { return content_fingerprint(); }

bool netplay_clear_mods(std::string* error) {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available) {
        set_error(error, std::string());
        return true;
    }
    modrt_drop_plan(s);
    set_error(error, std::string());
    std::printf("corvane: mods cleared for netplay (vanilla session)\n");
    std::fflush(stdout);
    return true;
}

std::string netplay_compute_content_fingerprint() {
    const ModRuntimeState& s = modrt_state();
    if (!s.mods_available) return std::string();
    const ModPlan plan = resolve_current(s);
    if (!plan.active || !verified_resources(plan)) return std::string();
    return plan.id;
}

bool netplay_compare_mod_resolve(std::string* error) {
    (void)error;
    return content_fingerprint().empty();
}

bool netplay_apply_lan_mods(const std::string& disc_path, std::string* error) {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available) {
        // Without mods there is nothing to agree on, so no stale fingerprint may remain.
        content_fingerprint().clear();
        return true;
    }
    // Only the selection and the shared sources change in a launch; the
    // catalogue stays, so the committed plan's package records stay valid.
    const std::map<std::string, ModSelection> selections = s.manager.selections;
    const auto sources = s.manager.sources;
    const std::string old_fingerprint = content_fingerprint();
    // Must come before the launch: netplay_compare_mod_resolve refuses while a fingerprint is
    // recorded, so one from an earlier session would block the commit.
    content_fingerprint().clear();
    auto put_back = [&] {
        s.manager.selections = selections;
        s.manager.sources = sources;
        content_fingerprint() = old_fingerprint;
    };
    if (!modrt_prepare_launch(disc_path, error, false)) {
        put_back();
        return false;
    }
    const std::string fingerprint = netplay_compute_content_fingerprint();
    // An inactive or unverified plan yields an empty string, which fails this test and takes the
    // restoring path below.
    if (fingerprint.size() == 64) {
        content_fingerprint() = fingerprint;
        return true;
    }
    set_error(error, "LAN mods did not produce a verified content fingerprint.");
    put_back();
    return false;
}

std::vector<std::string> netplay_own_view_features(const ModPlan& plan) {
    std::map<std::string, bool> keys;
    for (const ActivePlugin& p : plan.plugins) {
        const bool role = (p.local_view || p.input) ? true : p.host_output != 0;
        const std::string key = own_view_key(p.package_id, p.feature_id);
        auto it = keys.find(key);
        // A feature stays eligible only if all its plug-ins have a role: one local-view plug-in
        // and one without a role give true && false, so the feature is dropped.
        if (it == keys.end()) keys.emplace(key, role);
        else it->second = it->second && role;
    }
    // Runs after the plug-in pass so that false overrides a role found there; a feature that also
    // writes or overlays is out.
    for (const PlanWrite& w : plan.writes) keys[own_view_key(w.package_id, w.feature_id)] = false;
    for (const PlanOverlay& o : plan.overlays) keys[own_view_key(o.package_id, o.feature_id)] = false;
    for (const PlanDerivedDisc& d : plan.derived_discs) keys[package_wide_key(d.package_id)] = false;
    std::vector<std::string> out;
    for (const auto& [key, keep] : keys) {
        if (!keep) continue;
        const std::string package = key.substr(0, key.find('/'));
        if (keys.count(package_wide_key(package))) continue;
        out.push_back(key);
    }
    return out;
}

bool netplay_keep_own_view_mods(const std::string& disc_path, std::string* error) {
    ModRuntimeState& s = modrt_state();
    std::string local;
    netplay_clear_mods(&local);
    if (!s.mods_available) return true;
    if (disc_path != s.stock_disc_path) {
        std::string hex, ignored;
        // A failed fingerprint leaves the hash empty, so the previous disc's hash is not used for
        // this one.
        if (!modrt_fingerprint_disc(disc_path, &hex, &ignored)) hex.clear();
        s.stock_disc_path = disc_path;
        s.disc_sha256 = hex;
    }
    const ModPlan plan = resolve_current(s);
    if (!plan.active) return true;
    const std::vector<std::string> keep = netplay_own_view_features(plan);
    if (keep.empty()) return true;

    std::map<std::string, ModSelection> restricted = own_view_selection(s, keep);
    // The second swap gives the player's full selection back before the commit, so the restriction
    // lives only in the resolved plan.
    std::swap(s.manager.selections, restricted);
    ModPlan own_view = resolve_current(s);
    std::swap(s.manager.selections, restricted);

    std::string commit_error;
    if (modrt_commit_plan(std::move(own_view), false, false, &commit_error)) {
        s.own_view_only = true;
        for (const std::string& key : keep)
            std::printf("corvane: netplay keeps %s for this player's own view only\n", key.c_str());
        std::fflush(stdout);
        set_error(error, std::string());
        return true;
    }
    std::fprintf(stderr, "corvane: netplay own-view mods unavailable (%s)\n", commit_error.c_str());
    // Drops whatever the failed commit may have left and empties *error, so the reason appears
    // only on stderr.
    netplay_clear_mods(error);
    return true;
}
