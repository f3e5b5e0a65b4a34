// manifest.toml: the package manager's whole manifest reader, on a package
// folder of its own that also holds the payload files the fixture
// manifests name. A manifest it accepts must keep the record's promises.
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_values.h"

using namespace CorvaneV4;

namespace {
// Every condition has to name an option of the same feature and carry a value which that option
// accepts. An empty list passes.
bool conditions_hold_rules(const ModPackage& p, const std::string& feature, const ModConditions& conditions) {
    for (const auto& [id, value] : conditions) {
        const ModOption* o = mod_find_option(p.options, feature, id);
        if (!o || !mod_option_accepts(*o, value)) return false;
    }
    return true;
}

// The guard bytes in `expected` set the size against which the checks below measure, so an empty
// guard is refused first.
void check_patch(const ModPackage& p, const ModPatch& patch) {
    if (!mod_find_feature(p.features, patch.feature) || patch.expected.empty()) fuzz_fail("bad patch");
    // Each bool adds 0 or 1, so a patch with both a literal and fields counts 2, one with nothing
    // to write counts 0, and both fail.
    const int forms = int(!patch.replace.empty()) + int(!patch.from_option.empty()) + int(!patch.fields.empty());
    if (forms != 1) fuzz_fail("patch without exactly one form");
    if (!patch.replace.empty() && patch.replace.size() != patch.expected.size()) fuzz_fail("literal of another length");
    for (const ModPatchField& f : patch.fields) {
        // A field bound to an option takes its width from the encoding; a field without one is as
        // wide as its literal bytes.
        const u64 width = f.option.empty() ? f.literal.size() : mod_encoding_width(i32(f.encoding));
        // The sign is tested before the cast: offset -1 with width 2 would wrap to 1 and pass.
        // With an 8-byte guard, offset 4 and width 4 end at 8 and fit, while offset 6 ends at 10
        // and fails.
        if (f.offset < 0 || u64(f.offset) + width > patch.expected.size()) fuzz_fail("field outside the guard");
    }
    // The end is exclusive: 4 bytes at 0xFFFFFFFC end exactly at 4 GiB and pass, 5 bytes there
    // fail.
    if (patch.target == MOD_TARGET_MAIN_EXE && patch.location + patch.expected.size() > (u64(1) << 32))
        fuzz_fail("main_exe patch past 4 GiB");
    if (!conditions_hold_rules(p, patch.feature, patch.conditions)) fuzz_fail("bad patch condition");
}

void check_record(const ModPackage& p) {
    if (p.format_version < 1 || p.format_version > 9) fuzz_fail("format_version out of range");
    if (!mod_is_valid_id(p.id) || !mod_parse_semver(p.version).valid || p.name.empty()) fuzz_fail("bad identity");
    if (p.targets.empty() || p.features.empty()) fuzz_fail("no target or no feature");
    for (const ModOption& o : p.options) {
        if (!mod_find_feature(p.features, o.feature)) fuzz_fail("option of no feature");
        if (!mod_option_accepts(o, o.default_value)) fuzz_fail("option default not accepted");
    }
    // The three flags exclude one another, but a plug-in with none of them set passes.
    for (const ModPlugin& plugin : p.plugins)
        if (!mod_is_valid_id(plugin.id) || !mod_find_feature(p.features, plugin.feature) ||
            int(plugin.local_view) + int(plugin.input) + int(plugin.host_output) > 1)
            fuzz_fail("bad plug-in");
    // A resource may leave out its hash; once it gives one, the text must be well formed and the
    // size at least 1.
    for (const ModResource& r : p.resources)
        if (!mod_is_valid_id(r.id) || !mod_find_feature(p.features, r.feature) || r.label.empty() ||
            (!r.sha256.empty() && (!mod_is_sha256_text(r.sha256) || r.size < 1)))
            fuzz_fail("bad resource");
    for (const ModConstraint& c : p.constraints)
        if (!mod_find_feature(p.features, c.feature)) fuzz_fail("constraint of no feature");
    // A package may not require itself, and its requirement's conditions are judged against its
    // own options, not those of the required package.
    for (const ModRequirement& r : p.requirements)
        if (r.package == p.id || r.version.empty() || !conditions_hold_rules(p, r.feature, r.conditions))
            fuzz_fail("bad requirement");
    for (const ModPatch& patch : p.patches) check_patch(p, patch);
    for (const ModOverlay& o : p.overlays)
        if (o.size < 1 || !mod_is_sha256_text(o.sha256) || !conditions_hold_rules(p, o.feature, o.conditions))
            fuzz_fail("bad overlay");
    for (const ModDerivedDisc& d : p.derived_discs)
        if (d.output_size < 1 || d.kind != "vcdiff") fuzz_fail("bad derived disc");
}
}  // namespace

int fuzz_manifest(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(fuzz_temp_dir() + "package", ec);
    // The payloads of the fixtures tests/mods/manifest/data/good/overlay.bin
    // and title.vcdiff, so their overlays and derived discs read.
    static const uint8_t k_overlay[] = {'C', 'O', 'R', 'V', 'A', 'N', 'E', ' ', 'M', 'O', 'D', 'S'};
    static const uint8_t k_delta[] = {0xd6, 0xc3, 0xc4, 0x00, 0x00};
    fuzz_write_file("package/overlay.bin", k_overlay, sizeof k_overlay);
    fuzz_write_file("package/title.vcdiff", k_delta, sizeof k_delta);
    const std::string path = fuzz_write_file("package/manifest.toml", data, size);
    ModPackage package;
    std::string error;
    // A refusal is held to a rule too: the error must begin with the manifest's path and ": ". An
    // empty or shorter text compares unequal, so a silent refusal also fails.
    if (ModPackageManager::read_manifest(path, package, &error)) {
        check_record(package);
    } else if (error.compare(0, path.size() + 2, path + ": ") != 0) {
        fuzz_fail("error text without the path prefix");
    }
    return 0;
}
