// [[overlay]] and [[derived_disc]] of a manifest: disc ranges replaced by
// files of the package, checked by digest, and (legacy packages only)
// whole modified discs made from a VCDIFF delta.
#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_read_file.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// The payload is read and hashed on every read of the manifest; only its
// length is kept.
void read_payload(ModOverlay& o) {
    // Needs offset, file and sha256 already set by read_overlay. The digest is compared as text,
    // which is why the caller first insists on lowercase.
    std::vector<u8> bytes;
    std::string error;
    if (!mod_read_file(o.file, bytes, &error)) manifest_fail(error);
    if (bytes.empty()) manifest_fail("overlay payload is empty");
    if (mod_sha256_hex(bytes) != o.sha256) manifest_fail("overlay payload checksum failed");
    o.size = bytes.size();
    // Written as a subtraction because offset + size could itself wrap. Once this holds, the end
    // of the range can be computed in u64: offset 4096 with 512 bytes ends at 4608.
    if (o.offset > UINT64_MAX - o.size) manifest_fail("overlay range overflows");
}

void read_when_feature(ManifestTable t, const ModPackage& p, ModOverlay& o) {
    if (p.format_version < 4) manifest_fail("overlay when_feature requires format_version 4");
    const ManifestTable when =
        manifest_closed_subtable(t, "when_feature", {"package", "feature", "enabled"}, "overlay when_feature");
    o.has_when_feature = true;
    o.when_package = manifest_required_text(when, "package");
    o.when_feature = manifest_required_text(when, "feature");
    o.when_enabled = manifest_required_bool(when, "enabled");
    // Only the form of the two ids is checked. The package they name is not looked up here, as it
    // may be a different one.
    if (!mod_is_valid_id(o.when_package) || !mod_is_valid_id(o.when_feature))
        manifest_fail("overlay when_feature references an invalid id");
}

// Checks come before the work they guard: target, offset, path and hashes are settled before
// read_payload opens the file. It looks things up in p.features and p.options, so both lists must
// be complete by now.
ModOverlay read_overlay(ManifestTable t, const ModPackage& p) {
    ModOverlay o;
    o.feature = manifest_required_text(t, "feature");
    if (!mod_find_feature(p.features, o.feature)) manifest_fail("overlay references unknown feature");
    const std::string target = manifest_required_text(t, "target");
    if (target == "disc_raw") {
        o.target = MOD_TARGET_DISC_RAW;
    } else if (target == "disc_user") {
        o.target = MOD_TARGET_DISC_USER;
    } else {
        manifest_fail("overlay target must be disc_raw or disc_user");
    }
    const s64 offset = manifest_required_integer(t, "offset");
    if (offset < 0) manifest_fail("overlay offset is negative");
    o.offset = u64(offset);
    const std::string file = manifest_required_text(t, "file");
    if (!mod_is_safe_relative_path(file)) manifest_fail("overlay file path is unsafe");
    // The path check must come first: joining with an absolute path would drop p.directory
    // altogether.
    o.file = p.directory / file;
    o.sha256 = manifest_required_text(t, "sha256");
    o.expected_sha256 = manifest_optional_text(t, "expected_sha256");
    // An empty expected_sha256 means it was not given and passes; sha256 has no such exception.
    if (!mod_is_sha256_text(o.sha256) || !(o.expected_sha256.empty() || mod_is_sha256_text(o.expected_sha256)))
        manifest_fail("overlay hashes must be lowercase SHA-256");
    read_payload(o);
    // Without an order key an overlay takes the number of overlays read before it, so the third
    // one gets 2 and manifest order is the default.
    o.order = manifest_integer_or(t, "order", s64(p.overlays.size()));
    mod_read_conditions(t, p.options, o.feature, o.conditions, "overlay");
    if (manifest_has(t, "when_feature")) read_when_feature(t, p, o);
    return o;
}

ModDerivedDisc read_derived_disc(ManifestTable t, const ModPackage& p) {
    ModDerivedDisc d;
    d.kind = manifest_text_or(t, "kind", "vcdiff");
    const std::string patch = manifest_required_text(t, "patch");
    d.patch_sha256 = manifest_required_text(t, "patch_sha256");
    d.output_size = manifest_required_integer(t, "output_size");
    d.output_sha256 = manifest_required_text(t, "output_sha256");
    if (d.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
    if (!mod_is_safe_relative_path(patch)) manifest_fail("derived_disc patch path is unsafe");
    if (!mod_is_sha256_text(d.patch_sha256) || !mod_is_sha256_text(d.output_sha256))
        manifest_fail("derived_disc hashes must be lowercase SHA-256");
    if (d.output_size < 1) manifest_fail("derived_disc output_size must be positive");
    // The owner is the synthetic feature, since manifest_read_derived_discs lets only legacy
    // packages through; the id must match the one legacy_feature sets.
    mod_read_conditions(t, p.options, "legacy", d.conditions, "derived_disc");
    // The first condition is also copied into the single when_option and when_value pair; with
    // several, the others are found only in conditions.
    if (!d.conditions.empty()) {
        d.when_option = d.conditions.begin()->first;
        d.when_value = d.conditions.begin()->second;
    }
    d.patch = p.directory / patch;
    // With an error code the test does not throw: a file that cannot be examined counts as
    // missing. The delta is neither hashed nor applied here; its digests and output size are only
    // recorded.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(d.patch, ec)) manifest_fail("derived_disc patch asset is missing: " + patch);
    return d;
}
}  // namespace

void manifest_read_overlays(ManifestTable root, ModPackage& package) {
    // Leaves before the legacy test, so a legacy package without overlays is accepted.
    if (!manifest_has(root, "overlay")) return;
    if (manifest_is_legacy(package)) manifest_fail("disc overlays require explicit [[feature]] ownership");
    for (ManifestTable t : manifest_table_array(root, "overlay")) package.overlays.push_back(read_overlay(t, package));
    // An overlay replaces bytes of one exact disc image.
    if (package.overlays.empty()) return;
    for (const ModTarget& target : package.targets)
        if (!mod_is_sha256_text(target.disc_sha256))
            manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void manifest_read_derived_discs(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "derived_disc")) return;
    if (!manifest_is_legacy(package))
        manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (ManifestTable t : manifest_table_array(root, "derived_disc"))
        package.derived_discs.push_back(read_derived_disc(t, package));
}

}  // namespace CorvaneV4
