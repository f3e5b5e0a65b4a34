// [[overlay]], [[plugin]] and [[derived_disc]]: the records, the payload
// checks and the faults in checking order.
#include <gtest/gtest.h>

#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;

namespace {
// sha256sum of the one-byte file "x" and of nothing.
const std::string k_x_digest = "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881";
// Serves twice: as the right digest of empty.bin and as a well-formed but wrong one for x.bin.
const std::string k_empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Written beside the manifest for each read that is given them. "folder.bin/" becomes a folder
// with a name like a payload's; "nothing.bin" is left out on purpose, so that tests can name a
// file that doesn't exist.
const ManifestFiles k_files = {{"x.bin", "x"}, {"empty.bin", ""}, {"folder.bin/", ""}, {"delta/title.vcdiff", "d"}};

// A package whose target names an exact disc, with the feature "f" and its
// boolean option "on".
std::string disc_package(int format_version, const std::string& tables) {
    // The disc digest is there because overlays need one on every target. No disc is read in these
    // tests, so any well-formed digest will do, and the one of "x" is reused.
    return manifest_identity(format_version) + "[[target]]\ngame_id = \"CRVN-00001\"\ndisc_sha256 = \"" + k_x_digest + "\"\n" +
           k_manifest_feature + manifest_option("f", "on", "boolean", "") + tables;
}
// An overlay that is valid as long as `file` and `digest` match. `rest` comes last, so its keys
// land in the overlay's own table.
std::string overlay(const std::string& file, const std::string& digest, const std::string& rest = "",
                    const std::string& target = "disc_raw") {
    return "[[overlay]]\nfeature = \"f\"\ntarget = \"" + target + "\"\noffset = 16\nfile = \"" + file + "\"\nsha256 = \"" +
           digest + "\"\n" + rest;
}
// A package without [[feature]], the kind that may carry a [[derived_disc]]. Its choice "region",
// with "us" and "eu", gives conditions something to name, and it needs no feature key because the
// option goes to "legacy".
std::string legacy(const std::string& tables) {
    return manifest_identity(1) + k_manifest_target +
           "[[option]]\nid = \"region\"\nlabel = \"Region\"\ntype = \"choice\"\ndefault = \"us\"\n"
           "choices = [{ value = \"us\", label = \"US\" }, { value = \"eu\", label = \"EU\" }]\n" +
           tables;
}
// The patch digest is that of "x", though delta/title.vcdiff holds "d", and the last test still
// reads such a package: reading checks the digest's form and not the patch's content. `rest` is
// put before the last key but stays in the same table.
std::string derived(const std::string& patch, const std::string& rest = "") {
    return "[[derived_disc]]\npatch = \"" + patch + "\"\npatch_sha256 = \"" + k_x_digest + "\"\noutput_size = 1\n" + rest +
           "output_sha256 = \"" + k_x_digest + "\"\n";
}
}  // namespace

// Each fixture holds two records, one with few optional keys and one with more, so defaults and
// given values are both checked.
TEST(ManifestOverlays, RecordsOfTheFixtures) {
    const ModPackage o = manifest_read_fixture("v4_overlays.toml");
    ASSERT_EQ(o.overlays.size(), 2u);
    const ModOverlay& raw = o.overlays[0];
    EXPECT_EQ(raw.feature, "f");
    EXPECT_EQ(raw.target, MOD_TARGET_DISC_RAW);
    EXPECT_EQ(raw.offset, 37632u);
    // The file name is joined to the manifest's folder, so later users don't depend on the working
    // directory.
    EXPECT_EQ(raw.file, o.directory / "overlay.bin");
    EXPECT_EQ(raw.sha256, "ca2c3ff55fea2b7f1e8fd7615808c53fe74339150d63fc8790ccb83e74a83b03");
    // The digest of the stock data is optional, and empty means none was given.
    EXPECT_EQ(raw.expected_sha256, "");
    // Taken from the payload as it is read; the overlays built in this file have no size key
    // either.
    EXPECT_EQ(raw.size, 12u);
    EXPECT_EQ(raw.order, 0);
    EXPECT_FALSE(raw.has_when_feature);
    // True even without a when_feature, so has_when_feature has to be looked at before this value
    // means anything.
    EXPECT_TRUE(raw.when_enabled);
    const ModOverlay& user = o.overlays[1];
    EXPECT_EQ(user.target, MOD_TARGET_DISC_USER);
    EXPECT_EQ(user.expected_sha256, "fce6da28d8109f505ea78ad636f40fc70a724445338288572816135cf577c807");
    // Given in the file: the default would be the overlay's index, 1.
    EXPECT_EQ(user.order, 5);
    // The condition pairs an option's id with the value text it must have; booleans are the text
    // "true" or "false" here too.
    EXPECT_EQ(user.conditions, (ModConditions{{"on", "true"}}));
    EXPECT_TRUE(user.has_when_feature);
    EXPECT_EQ(user.when_package, "other.pack");
    EXPECT_EQ(user.when_feature, "hd");
    EXPECT_FALSE(user.when_enabled);

    const ModPackage d = manifest_read_fixture("v1_derived_disc.toml");
    ASSERT_EQ(d.derived_discs.size(), 2u);
    const ModDerivedDisc& eu = d.derived_discs[0];
    EXPECT_EQ(eu.kind, "vcdiff");
    EXPECT_EQ(eu.patch, d.directory / "title.vcdiff");
    EXPECT_EQ(eu.patch_sha256, "fce6da28d8109f505ea78ad636f40fc70a724445338288572816135cf577c807");
    EXPECT_EQ(eu.output_size, 737280000);
    EXPECT_EQ(eu.output_sha256, "ca2c3ff55fea2b7f1e8fd7615808c53fe74339150d63fc8790ccb83e74a83b03");
    // The pair when_option and when_value is kept as written and also entered in `conditions`, so
    // both must agree. The second record has neither.
    EXPECT_EQ(eu.when_option, "region");
    EXPECT_EQ(eu.when_value, "eu");
    EXPECT_EQ(eu.conditions, (ModConditions{{"region", "eu"}}));
    EXPECT_EQ(d.derived_discs[1].when_option, "");
    EXPECT_TRUE(d.derived_discs[1].conditions.empty());
}

TEST(ManifestOverlays, PayloadsAndTheirFaults) {
    // Overlays need no newer format: format 1 is enough once the feature is declared and the disc
    // digest is given.
    const ManifestRead one = manifest_read_text(disc_package(1, overlay("x.bin", k_x_digest)), k_files);
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.package.overlays[0].size, 1u);
    // Compared as a path only, since the folder has been removed by now.
    EXPECT_EQ(one.package.overlays[0].file, one.path.parent_path() / "x.bin");

    // The right digest of "x" in capitals, so a refusal is about the spelling and not the value.
    const std::string upper = "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881";
    // Valid until an overlay is added, as its target has no disc_sha256.
    const std::string plain_target = manifest_identity(4) + k_manifest_target + k_manifest_feature;
    // Double faults fix the order: the feature before the target, the path before the digests, the
    // digests' form before the file is opened, and an empty payload before its checksum, since
    // empty.bin comes with its right digest. The negative offset is reported although file and
    // sha256 are missing. In when_feature the format comes before the type, and an unknown key
    // before missing ones: `state` is named although feature and enabled are absent.
    expect_manifest_faults(
        {
            {"a legacy package", manifest_identity(1) + k_manifest_target + "[[overlay]]\nfeature = \"legacy\"\n",
             "disc overlays require explicit [[feature]] ownership"},
            {"unknown feature", disc_package(1, "[[overlay]]\nfeature = \"g\"\ntarget = \"disc\"\n"), "overlay references unknown feature"},
            {"target disc", disc_package(1, overlay("x.bin", k_x_digest, "", "disc")), "overlay target must be disc_raw or disc_user"},
            {"negative offset", disc_package(1, "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = -1\n"),
             "overlay offset is negative"},
            {"unsafe file", disc_package(1, overlay("../x.bin", upper)), "overlay file path is unsafe"},
            {"upper-case digest, before the file is read", disc_package(1, overlay("nothing.bin", upper)),
             "overlay hashes must be lowercase SHA-256"},
            {"upper-case stock digest", disc_package(1, overlay("nothing.bin", k_x_digest, "expected_sha256 = \"" + upper + "\"\n")),
             "overlay hashes must be lowercase SHA-256"},
            {"empty payload with its right digest", disc_package(1, overlay("empty.bin", k_empty_digest)), "overlay payload is empty"},
            {"wrong digest", disc_package(1, overlay("x.bin", k_empty_digest)), "overlay payload checksum failed"},
            {"a condition", disc_package(1, overlay("x.bin", k_x_digest, "when = { on = \"1\" }\n")),
             "overlay condition has invalid option value"},
            {"when_feature in format 3", disc_package(3, overlay("x.bin", k_x_digest, "when_feature = 1\n")),
             "overlay when_feature requires format_version 4"},
            {"when_feature key", disc_package(4, overlay("x.bin", k_x_digest, "when_feature = { package = \"a\", state = 1 }\n")),
             "overlay when_feature has unknown field: state"},
            {"when_feature id", disc_package(4, overlay("x.bin", k_x_digest, "when_feature = { package = \"A\", feature = \"b\", enabled = true }\n")),
             "overlay when_feature references an invalid id"},
            {"a target without disc_sha256", plain_target + overlay("x.bin", k_x_digest), "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        },
        k_files);
    // A missing `enabled`, an `enabled` that is text, and a missing sha256. The first two show
    // that `enabled` has no default once when_feature is given.
    expect_manifest_library_faults(
        {
            disc_package(4, overlay("x.bin", k_x_digest, "when_feature = { package = \"a\", feature = \"b\" }\n")),
            disc_package(4, overlay("x.bin", k_x_digest, "when_feature = { package = \"a\", feature = \"b\", enabled = \"no\" }\n")),
            disc_package(1, "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"x.bin\"\n"),
        },
        k_files);

    // The file reader's own texts, with the payload's path.
    const ManifestRead gone = manifest_read_text(disc_package(1, overlay("nothing.bin", k_x_digest)), k_files);
    // Two paths in one message: the manifest's as the prefix, then that of the payload that
    // couldn't be opened.
    EXPECT_EQ(gone.error, gone.path.string() + ": cannot open " + (gone.path.parent_path() / "nothing.bin").string());
    // A folder in place of the payload must give the same text as a missing file, not count as an
    // empty payload.
    const ManifestRead folder = manifest_read_text(disc_package(1, overlay("folder.bin", k_x_digest)), k_files);
    EXPECT_EQ(folder.error, folder.path.string() + ": cannot open " + (folder.path.parent_path() / "folder.bin").string());

    // Without overlays the empty disc digest is fine; when_feature need
    // not name a package that exists.
    EXPECT_TRUE(manifest_read_text(plain_target).ok);
    const ManifestRead when = manifest_read_text(
        disc_package(4, overlay("x.bin", k_x_digest, "when_feature = { package = \"a\", feature = \"b\", enabled = false }\n")), k_files);
    ASSERT_TRUE(when.ok) << when.error;
    // The field is true by default, so false proves that the value was read.
    EXPECT_FALSE(when.package.overlays[0].when_enabled);
}

TEST(ManifestPlugins, RolesAndConditions) {
    // Adds the boolean "on", which manifest_package doesn't have; that is why the same condition
    // is a fault in the table below and valid afterwards.
    const std::string f = k_manifest_feature + manifest_option("f", "on", "boolean", "");
    const std::string plugin = "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n";
    // The legacy row is at format 4, too old for plug-ins as well, so the ownership check comes
    // first.
    expect_manifest_faults({
        {"a legacy package at format 4", manifest_identity(4) + k_manifest_target + plugin,
         "plugins require explicit [[feature]] ownership"},
        {"netplay Input", manifest_package(5, plugin + "netplay = \"Input\"\n"),
         "plugin netplay must be \"local_view\", \"input\" or \"host_output\""},
        {"a condition on an unknown option", manifest_package(5, plugin + "when = { on = \"true\" }\n"),
         "plugin references unknown option"},
    });
    // Keys added after a `plugin` snippet belong to that plug-in, so the condition goes to the
    // first and netplay to the second. Both have the id "x" in one feature, which is accepted.
    const ManifestRead r = manifest_read_text(manifest_identity(5) + k_manifest_target + f + plugin +
                                              "when_option = \"on\"\nwhen_value = \"false\"\n" + plugin + "netplay = 1\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The when_option and when_value pair gives the same kind of condition as a `when` table.
    EXPECT_EQ(r.package.plugins[0].conditions, (ModConditions{{"on", "false"}}));
    // A netplay value of another type reads as no role.
    const ModPlugin& second = r.package.plugins[1];
    EXPECT_FALSE(second.local_view || second.input || second.host_output);
    // Without an order key a plug-in takes its index in the file, here 1.
    EXPECT_EQ(second.order, 1);
}

TEST(ManifestDerivedDiscs, FaultsInCheckingOrder) {
    const std::string digest = k_x_digest;
    // The kind is checked before the path, the digests before the output size, and the condition
    // before the file: "jp" is reported although "nothing" doesn't exist. A folder counts as a
    // missing patch. The message repeats the path as the manifest gives it, so the double slash in
    // "delta//missing" must survive.
    expect_manifest_faults(
        {
            {"a feature-style package", manifest_package(1, derived("delta/title.vcdiff")),
             "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
            {"kind xdelta", legacy(derived("../nothing", "kind = \"xdelta\"\n")), "derived_disc kind must be vcdiff"},
            {"unsafe patch path", legacy(derived("../title.vcdiff")), "derived_disc patch path is unsafe"},
            {"digest", legacy("[[derived_disc]]\npatch = \"d\"\npatch_sha256 = \"x\"\noutput_size = 0\noutput_sha256 = \"" + digest + "\"\n"),
             "derived_disc hashes must be lowercase SHA-256"},
            {"output size 0", legacy("[[derived_disc]]\npatch = \"d\"\npatch_sha256 = \"" + digest + "\"\noutput_size = 0\noutput_sha256 = \"" + digest + "\"\n"),
             "derived_disc output_size must be positive"},
            {"a condition before the file", legacy(derived("nothing", "when_option = \"region\"\nwhen_value = \"jp\"\n")),
             "derived_disc condition has invalid option value"},
            {"a missing patch file", legacy(derived("delta/missing.vcdiff")),
             "derived_disc patch asset is missing: delta/missing.vcdiff"},
            {"a folder of that name", legacy(derived("folder.bin")), "derived_disc patch asset is missing: folder.bin"},
            {"the path as written", legacy(derived("delta//missing")), "derived_disc patch asset is missing: delta//missing"},
        },
        k_files);
    // Required keys are read before the kind is checked.
    const std::string xdelta = legacy("[[derived_disc]]\nkind = \"xdelta\"\npatch = \"d\"\npatch_sha256 = \"x\"\noutput_size = 1\n");
    // The first text lacks output_sha256 and also has a wrong kind; the second gives output_size
    // as text.
    expect_manifest_library_faults(
        {xdelta, legacy("[[derived_disc]]\npatch = \"d\"\npatch_sha256 = \"x\"\noutput_size = \"1\"\noutput_sha256 = \"x\"\n")},
        k_files);
    // The manifest itself has no "vcdiff" in it, so finding the word would mean that the message
    // about the kind had come first.
    EXPECT_EQ(manifest_read_text(xdelta).error.find("vcdiff"), std::string::npos);
    const ManifestRead r = manifest_read_text(legacy(derived("delta/title.vcdiff", "kind = 1\n")), k_files);
    ASSERT_TRUE(r.ok) << r.error;
    // A kind that isn't text counts as absent and falls back to "vcdiff", whereas a text such as
    // "xdelta" is refused.
    EXPECT_EQ(r.package.derived_discs[0].kind, "vcdiff");
    EXPECT_EQ(r.package.derived_discs[0].patch, r.path.parent_path() / "delta/title.vcdiff");
}
