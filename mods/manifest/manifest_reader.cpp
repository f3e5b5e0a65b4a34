// The manifest as a whole: the top-level keys, [[author_link]], [[target]],
// [[dependency]] and conflicts, then the tables of features and the rest,
// in the order that decides which fault a manifest with several reports.
#include "mods/manifest/mod_package_manager.h"

#include <climits>

#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// Reads one manifest file into a ModPackage, in steps that rely on earlier ones. Top-level keys
// and the identity checks come first, because later readers compare format_version with the
// minimum they need and features copy the channel. Targets come before overlays, which demand a
// disc digest of each, and features and options come before the tables that refer to them. A fault
// at any depth arrives as an exception in read_manifest, which turns it into false and a text that
// begins with the manifest's path.
void read_author_links(ManifestTable root, ModPackage& p) {
    if (!manifest_has(root, "author_link")) return;
    for (ManifestTable t : manifest_table_array(root, "author_link")) {
        ModAuthorLink link;
        link.name = manifest_required_text(t, "name");
        link.url = manifest_required_text(t, "url");
        // Starting from the empty test lets one flag cover both faults.
        bool duplicate = link.name.empty();
        for (const ModAuthorLink& earlier : p.author_links) duplicate = duplicate || earlier.name == link.name;
        if (duplicate) manifest_fail("empty or duplicate author link name");
        if (!mod_is_web_url(link.url)) manifest_fail("author link URL must use http or https");
        p.author_links.push_back(std::move(link));
    }
}

// The keys before the identity checks: faults among them come first.
void read_top_level(ManifestTable root, ModPackage& p) {
    // Kept out of i32 range as 0, which the range check refuses alike.
    const s64 format = manifest_required_integer(root, "format_version");
    // A plain cast could turn a wrong number into a valid one: 4294967297 would become 1.
    p.format_version = format >= INT_MIN && format <= INT_MAX ? i32(format) : 0;
    p.id = manifest_required_text(root, "id");
    p.version = manifest_required_text(root, "version");
    p.name = manifest_required_text(root, "name");
    p.author = manifest_optional_text(root, "author");
    read_author_links(root, p);
    p.description = manifest_optional_text(root, "description");
    p.license = manifest_optional_text(root, "license");
    p.source_name = manifest_optional_text(root, "source_name");
    p.source_url = manifest_optional_text(root, "source_url");
    // The link gets a default label only when there is a URL to label; a source_name without a URL
    // is kept as given.
    if (!p.source_url.empty()) {
        if (!mod_is_web_url(p.source_url)) manifest_fail("source URL must use http or https");
        if (p.source_name.empty()) p.source_name = "Project page";
    }
    p.resolver = manifest_optional_text(root, "resolver", "declarative");
    p.save_compatibility = manifest_optional_text(root, "save_compatibility", "shared");
    // Without the key the channel keeps the default of a new ModPackage.
    if (manifest_has(root, "channel") && !mod_parse_channel(manifest_optional_text(root, "channel"), p.channel))
        manifest_fail("channel must be stable, experimental or developer");
}

// Runs before the readers that depend on format_version, so they can rely on 1 to 9 and need to
// test only their own lower limit.
void check_identity(const ModPackage& p) {
    if (p.format_version < 1 || p.format_version > 9) manifest_fail("unsupported format_version");
    if (!mod_is_valid_id(p.id)) manifest_fail("invalid package id");
    if (!mod_parse_semver(p.version).valid) manifest_fail("invalid semantic version");
    if (p.name.empty()) manifest_fail("package name is empty");
    if (p.resolver != "declarative" && !p.resolver.starts_with("builtin:"))
        manifest_fail("resolver must be declarative or builtin:<id>");
    if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
        manifest_fail("save_compatibility must be shared or isolated");
}

void read_prepare(ManifestTable root, ModPackage& p) {
    // A number or any other non-text value means no preparer.
    p.prepare = manifest_text_or(root, "prepare", "");
    // The empty text passes in every format, so older manifests need no such key.
    if (!p.prepare.empty() && (p.format_version < 9 || !mod_is_valid_id(p.prepare)))
        manifest_fail("media preparation requires format_version 9 and a valid provider id");
}

void read_targets(ManifestTable root, ModPackage& p) {
    if (manifest_has(root, "target")) {
        for (ManifestTable t : manifest_table_array(root, "target")) {
            ModTarget target;
            target.game_id = manifest_required_text(t, "game_id");
            target.exe_sha256 = manifest_optional_text(t, "exe_sha256");
            target.disc_sha256 = manifest_optional_text(t, "disc_sha256");
            if (target.game_id.empty()) manifest_fail("target game_id is empty");
            p.targets.push_back(std::move(target));
        }
    }
    // A missing key and an empty array both end here, so a package has at least one target
    // afterwards.
    if (p.targets.empty()) manifest_fail("package has no [[target]] entries");
}

void read_dependencies_and_conflicts(ManifestTable root, ModPackage& p) {
    if (manifest_has(root, "dependency")) {
        for (ManifestTable t : manifest_table_array(root, "dependency")) {
            ModDependency dependency;
            dependency.id = manifest_required_text(t, "id");
            // The version text is not parsed here; without the key it is "*".
            dependency.version = manifest_optional_text(t, "version", "*");
            if (!mod_is_valid_id(dependency.id)) manifest_fail("invalid dependency id");
            p.dependencies.push_back(std::move(dependency));
        }
    }
    if (manifest_has(root, "conflicts")) {
        for (std::string& id : manifest_text_array(root, "conflicts")) {
            if (!mod_is_valid_id(id)) manifest_fail("invalid conflict id");
            p.conflicts.push_back(std::move(id));
        }
    }
}
}  // namespace

bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error) {
    try {
        // Built inside the try, so an exception from it ends as false like any other fault, with
        // package not yet reset. After a later fault package holds whatever was read so far, so
        // its content counts only when the answer is true.
        const ManifestDocument document(path);
        const ManifestTable root = document.root();
        package = ModPackage();
        read_top_level(root, package);
        package.directory = path.parent_path();
        check_identity(package);
        read_prepare(root, package);
        read_targets(root, package);
        read_dependencies_and_conflicts(root, package);
        manifest_read_features(root, package);
        manifest_read_options(root, package);
        manifest_read_resources(root, package);
        manifest_read_constraints(root, package);
        manifest_read_requirements(root, package);
        manifest_read_patches(root, package);
        manifest_read_overlays(root, package);
        manifest_read_plugins(root, package);
        manifest_read_derived_discs(root, package);
        return true;
    } catch (const std::exception& e) {
        // The caller may pass null when it does not want the text.
        if (error) {
            // Building the text may allocate, and an exception from here would otherwise leave
            // read_manifest in place of the answer false.
            try {
                *error = path.string() + ": " + e.what();
            } catch (const std::exception&) {
                error->clear();  // no memory even for the text: the answer alone
            }
        }
        return false;
    }
}

}  // namespace CorvaneV4
