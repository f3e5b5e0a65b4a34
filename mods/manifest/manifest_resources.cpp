// [[resource]] of a manifest: files and folders a feature needs, donor
// media with their exact size and digest, and the inputs of a package's
// media preparer.
#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// The largest verified media file: 512 MiB.
constexpr s64 k_media_size_limit = 536870912;

bool is_disc_or_rom(const std::string& format) { return format == "psx-disc" || format == "n64-rom"; }
bool is_plain_kind(const std::string& format) {
    return format == "file" || format == "folder" || format == "directory";
}

// Verified media starts with a "size" key, a "sha256" key or a disc or ROM format; any one of them
// makes both keys required, so a "psx-disc" entry with neither fails instead of passing
// unverified. A resource with none of the three keeps size 0 and an empty digest.
void read_verified_media(ManifestTable t, const ModPackage& p, ModResource& r) {
    if (!manifest_has(t, "size") && !manifest_has(t, "sha256") && !is_disc_or_rom(r.format)) return;
    if (p.format_version < 8) manifest_fail("verified media requires format_version 8");
    const s64 size = manifest_required_integer(t, "size");
    r.sha256 = manifest_required_text(t, "sha256");
    // The range test comes before the conversion to u64 below, so a negative size can't turn into
    // a huge one; 536870912 passes and 536870913 fails. Of the plain kinds only "file" may be
    // verified, because a folder has no single length or digest.
    if (size < 1 || size > k_media_size_limit || !mod_is_sha256_text(r.sha256) ||
        !(is_disc_or_rom(r.format) || r.format == "file"))
        manifest_fail("invalid verified media identity or format");
    r.size = u64(size);
}

// Works on fields already stored in the record, so the caller must have read shared_source,
// input_only and hidden first. Any one of them needs format_version 9, and a shared source is
// refused unless the resource is also an input.
void check_source_binding(const ModPackage& p, const ModResource& r) {
    if ((r.input_only || r.hidden || !r.shared_source.empty()) && p.format_version < 9)
        manifest_fail("source bindings require format_version 9");
    if (!r.shared_source.empty() && (!r.input_only || !mod_is_valid_id(r.shared_source)))
        manifest_fail("shared_source requires an input resource and valid id");
    if (r.input_only && p.prepare.empty()) manifest_fail("source inputs require a trusted preparer");
}

// The record under test is not in p.resources yet, so it can't match itself. The same id may be
// used again under a different feature.
bool declared_earlier(const ModPackage& p, const ModResource& r) {
    for (const ModResource& earlier : p.resources)
        if (earlier.feature == r.feature && earlier.id == r.id) return true;
    return false;
}

// The features must have been read before this runs, since the owner is worked out from them and
// then looked up among them. The checks run in a fixed order, which decides the message when
// several rules are broken.
ModResource read_resource(ManifestTable t, const ModPackage& p) {
    ModResource r;
    r.feature = manifest_owning_feature(t, p);
    r.id = manifest_required_text(t, "id");
    r.label = manifest_required_text(t, "label");
    r.description = manifest_text_or(t, "description", "");
    r.file_patterns = manifest_text_or(t, "file_patterns", "");
    r.file_description = manifest_text_or(t, "file_description", "");
    r.format = manifest_text_or(t, "format", "file");
    // The lenient readers treat a wrong type like an absent key: required = "yes" gives false, not
    // an error.
    r.required = manifest_bool_or(t, "required", false);
    // Needs r.format from above to recognise disc and ROM images. An unsupported format that also
    // carries a valid size and digest therefore fails here, before the format test at the end.
    read_verified_media(t, p, r);
    r.shared_source = manifest_text_or(t, "shared_source", "");
    r.input_only = manifest_bool_or(t, "input_only", false);
    r.hidden = manifest_bool_or(t, "hidden", false);
    r.default_path = manifest_text_or(t, "default", "");
    // A default is shipped content: never donor media, an input or a
    // shared source, and only of the plain kinds.
    if (!r.default_path.empty() &&
        (!mod_is_safe_relative_path(r.default_path) || !r.sha256.empty() || r.input_only ||
         !r.shared_source.empty() || !is_plain_kind(r.format)))
        manifest_fail("resource default must be a safe package-relative file or folder");
    check_source_binding(p, r);
    if (!mod_find_feature(p.features, r.feature)) manifest_fail("resource references unknown feature");
    if (!mod_is_valid_id(r.id) || declared_earlier(p, r)) manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) manifest_fail("resource label is empty");
    if (!is_plain_kind(r.format) && !is_disc_or_rom(r.format)) manifest_fail("unsupported resource format");
    return r;
}
}  // namespace

// The version rule applies once the key is present, so even an empty array needs format_version 5.
void manifest_read_resources(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "resource")) return;
    if (package.format_version < 5) manifest_fail("resources require format_version 5");
    // Each record is appended only after it passes, which lets the next one be compared with all
    // earlier ones for duplicates.
    for (ManifestTable t : manifest_table_array(root, "resource")) package.resources.push_back(read_resource(t, package));
}

}  // namespace CorvaneV4
