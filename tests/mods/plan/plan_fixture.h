// Packages built in code for the resolution tests: a catalogue in a
// manager, patches, overlays and plug-ins of the forms the manifest reader
// makes, and a resolution for one fixed game identity.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/manifest/mod_values.h"
#include "mods/plan/mod_plan.h"
#include "tests/mods/resolve/resolve_fixture.h"
#include "tests/support/test_paths.h"

namespace plan_test {

using namespace CorvaneV4;
using resolve_test::catalog_add;
using resolve_test::choice;
using resolve_test::feature;
using resolve_test::option;

// The identity that resolve() below passes on. The digests have the full 64 characters and differ
// from each other, so mixing up EXE and disc would show in a test that names both.
inline const std::string k_game = "CRVN-00001";
inline const std::string k_exe = std::string(64, 'e');
inline const std::string k_disc = std::string(64, 'd');

// A package for every game with the one feature "f" (on by default).
inline ModPackage package(const char* id, bool default_enabled = true) {
    ModPackage p;
    p.id = id;
    p.version = "1.0.0";
    p.name = id;
    // The wildcard with two empty digests matches any game, EXE and disc, so a test has to replace
    // it to see a target mismatch.
    p.targets = {{"*", "", ""}};
    p.features = {feature("f", "F", default_enabled)};
    return p;
}

// An integer option of "f" from min to max.
inline ModOption integer(const char* id, const char* default_value, s64 min = 0, s64 max = 0x7FFFFFFF) {
    ModOption o = option("f", id, id, MOD_OPTION_INTEGER, default_value);
    o.min = min;
    o.max = max;
    return o;
}

// The base of the other patch builders. It assigns the patch to "f"; a test that needs another
// feature must change that field afterwards.
inline ModPatch literal(u64 address, std::vector<u8> expected, std::vector<u8> replace, s64 order = 0,
                        i32 target = MOD_TARGET_MAIN_EXE) {
    ModPatch p;
    p.feature = "f";
    p.target = target;
    p.location = address;
    p.expected = std::move(expected);
    p.replace = std::move(replace);
    p.order = order;
    return p;
}

// Leaves the replacement bytes empty, because they are to come from the value of the named option
// in the given encoding.
inline ModPatch from_option(u64 address, std::vector<u8> expected, const char* option, u32 encoding, s64 offset = 0,
                            s64 addend = 0, bool omit_when_default = false) {
    ModPatch p = literal(address, std::move(expected), {});
    p.from_option = option;
    p.encoding = encoding;
    p.from_offset = offset;
    p.addend = addend;
    p.omit_when_default = omit_when_default;
    return p;
}

// Sets the bytes and leaves the option name unset; option_field below does the reverse, so each
// field has one source.
inline ModPatchField literal_field(s64 offset, std::vector<u8> bytes) {
    ModPatchField f;
    f.offset = offset;
    f.literal = std::move(bytes);
    return f;
}

inline ModPatchField option_field(s64 offset, const char* option, u32 encoding, s64 addend = 0) {
    ModPatchField f;
    f.offset = offset;
    f.option = option;
    f.encoding = encoding;
    f.addend = addend;
    return f;
}

// The replacement stays empty here as well: the fields supply the new bytes, each at its own
// offset. The order is fixed at 0.
inline ModPatch sparse(u64 address, std::vector<u8> expected, std::vector<ModPatchField> fields,
                       i32 target = MOD_TARGET_MAIN_EXE) {
    ModPatch p = literal(address, std::move(expected), {}, 0, target);
    p.fields = std::move(fields);
    return p;
}

inline ModPlugin plugin(const char* id, s64 order = 0) {
    ModPlugin p;
    p.feature = "f";
    p.id = id;
    p.order = order;
    return p;
}

// Copies the characters alone, without a terminating zero, so "second" gives 6 bytes.
inline std::vector<u8> bytes_of(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Replaces any earlier content, and the temporary stream is closed when the statement ends, so the
// next resolve reads the new bytes. The directory must exist already; a failed open is not
// reported.
inline void write_file(const std::filesystem::path& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An overlay of "f" whose payload file is written into `dir` now.
inline ModOverlay overlay(const std::filesystem::path& dir, const char* name, u64 offset, const std::vector<u8>& payload,
                          i32 target = MOD_TARGET_DISC_USER, s64 order = 0) {
    ModOverlay o;
    o.feature = "f";
    o.target = target;
    o.offset = offset;
    o.file = dir / name;
    write_file(o.file, payload);
    // Digest and size come from the bytes passed in and not from the file, so a test can edit the
    // file later and have the difference noticed.
    o.sha256 = mod_sha256_hex(payload);
    o.size = payload.size();
    o.order = order;
    return o;
}

// The final false keeps resource binding on for packages that name a media preparer; a test of the
// other case calls the manager directly.
inline ModPlan resolve(const ModPackageManager& manager, const std::string& disc = k_disc) {
    return manager.resolve(k_game, k_exe, disc, false);
}

// One message per line for the output of a failed assertion; a plan without errors gives an empty
// string.
inline std::string errors_of(const ModPlan& plan) {
    std::string out;
    for (const std::string& e : plan.errors) out += e + "\n";
    return out;
}

// What every plan, active or not, must hold.
inline void expect_plan_shape(const ModPlan& plan) {
    // Ties the flag to the error list in both directions: an active plan has no errors, and an
    // inactive one must say why.
    EXPECT_EQ(plan.active, plan.errors.empty());
    if (plan.active) {
        EXPECT_TRUE(plan.conflicts.empty());
        EXPECT_TRUE(mod_is_sha256_text(plan.id)) << plan.id;
    } else {
        EXPECT_TRUE(plan.id.empty());
        // Conflicts and implicit activations are left out of this list on purpose, because an
        // inactive plan may still hold them.
        EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() &&
                    plan.derived_discs.empty() && plan.plugins.empty() && plan.resources.empty() &&
                    plan.selections.empty());
    }
}

}  // namespace plan_test
