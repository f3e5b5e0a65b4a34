// The plan id: the SHA-256 of a text that lists everything the plan
// applies, in plan order, so equal plans for the same disc have equal ids
// however the user arrived at the choice.
#include <cstdio>

#include "mods/plan/mod_plan.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

namespace {
// Lower case, without prefix or leading zeros: 255 gives "ff" and 0 gives "0". A 64-bit value
// needs at most 16 digits and the terminator, so the buffer has room to spare.
std::string hex(u64 value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Two digits a byte, high half first, so 0x0A 0xFF becomes "0aff" and the length of the text gives
// the number of bytes.
void add_bytes(std::string& out, const std::vector<u8>& bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    for (u8 b : bytes) {
        out += k_digits[b >> 4];
        out += k_digits[b & 15];
    }
}

// u8string yields char8_t, which does not convert to std::string by itself, hence the copy. Going
// through UTF-8 keeps the text independent of the platform's native path encoding.
std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Disabled features and their options are listed too, so a choice that leads to no write still
// shows in the id. Options are grouped under their feature, in the order of the feature list.
void add_package(std::string& out, const ModPackage& package, const ModSelection& selection) {
    out += package.id + "@" + package.version + "\n";
    for (const ModFeature& f : package.features) {
        out += "feature:" + f.id + (mod_feature_enabled(package, selection, f.id) ? "=enabled\n" : "=disabled\n");
        for (const ModOption& o : package.options)
            if (o.feature == f.id)
                out += "feature:" + f.id + ":" + o.id + "=" +
                       mod_effective_option_value(package, selection, f.id, o.id) + "\n";
    }
}

// An empty field list marks a whole replacement. Expected 01 02 and replacement 03 04 at 0x1000 of
// the main executable give "main_exe@1000:0102>0304:" and then the package and feature ids.
void add_write(std::string& out, const PlanWrite& w) {
    const std::string target = mod_plan_target_name(w.target);
    if (w.fields.empty()) {
        out += target + "@" + hex(w.address) + ":";
        add_bytes(out, w.expected);
        out += ">";
        add_bytes(out, w.replacement);
    } else {
        out += "sparse_" + target + "@" + hex(w.address) + ":guard=";
        add_bytes(out, w.expected);
        out += ":owned=";
        // Each piece is closed by a comma, the last one too: bytes 0a 0b at offset 4 give
        // "4=0a0b,".
        for (const PlanWriteField& f : w.fields) {
            out += hex(f.offset) + "=";
            add_bytes(out, f.bytes);
            out += ",";
        }
    }
    out += ":" + w.package_id + ":" + w.feature_id + "\n";
}
}  // namespace

// The format of every line feeds the hash, so a change to a separator, a name or the order changes
// the ids of existing plans. plan.selections must be filled before the call, as resolve does, or
// packages would be listed with the empty selection.
std::string mod_plan_fingerprint_text(const ModPlan& plan, const std::string& disc_sha256) {
    std::string out = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* p : plan.packages) {
        const auto entry = plan.selections.find(p->id);
        add_package(out, *p, entry == plan.selections.end() ? mod_empty_selection() : entry->second);
    }
    for (const PlanWrite& w : plan.writes) add_write(out, w);
    // The payload enters through its hash, which plan_add_overlays has already compared with the
    // bytes.
    for (const PlanOverlay& o : plan.overlays)
        out += std::string(o.target == PLAN_TARGET_DISC_RAW ? "disc_raw_overlay@" : "disc_user_overlay@") +
               hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" + o.feature_id + "\n";
    for (const PlanDerivedDisc& d : plan.derived_discs)
        out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
               d.output_sha256 + ":" + d.package_id + "\n";
    for (const ActivePlugin& p : plan.plugins)
        out += "plugin:" + p.plugin_id + ":" + p.package_id + ":" + p.feature_id + "\n";
    for (const PlanResourceBinding& r : plan.resources) {
        out += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.resource_id + "=";
        // With loaded media the content is named and the path left out, so the same donor file in
        // another folder gives the same id. Without media the path is all there is to name, and
        // moving the file changes the id.
        if (r.media)
            out += r.format + ":" + std::to_string(r.media->size()) + ":" + r.sha256;
        else
            out += utf8_path(r.path);
        out += "\n";
    }
    return out;
}

}  // namespace CorvaneV4
