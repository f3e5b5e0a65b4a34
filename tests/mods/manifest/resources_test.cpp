// [[resource]]: the record of every kind, and the faults in checking order.
#include <gtest/gtest.h>

#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;

namespace {
// 64 lower-case hex digits, the only spelling of a digest that passes; the same digits in capitals
// are a fault below.
const std::string k_digest = "ca2c3ff55fea2b7f1e8fd7615808c53fe74339150d63fc8790ccb83e74a83b03";

// The id defaults to "r", so two plain calls in one package make a duplicate; pass another id to
// avoid that.
std::string resource(const std::string& rest, const std::string& id = "r") {
    return "[[resource]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"R\"\n" + rest;
}
// `size` is text and goes in without quotes, so a case can write 0 or a number past the limit as a
// TOML integer.
std::string media(const std::string& format, const std::string& size, const std::string& digest = k_digest) {
    return "format = \"" + format + "\"\nsize = " + size + "\nsha256 = \"" + digest + "\"\n";
}
// Format 9 with a media preparer.
std::string prepared(const std::string& tables) {
    // The prepare key has to come before the target and feature text, because TOML gives a key to
    // the last table header above it.
    return manifest_identity(9) + "prepare = \"psx.imports\"\n" + k_manifest_target + k_manifest_feature + tables;
}
}  // namespace

TEST(ManifestResources, EveryKindIntoTheRecord) {
    const ModPackage p = manifest_read_fixture("v9_resources.toml");
    // Fatal, as the lines below index up to 5.
    ASSERT_EQ(p.resources.size(), 6u);
    const ModResource& bezel = p.resources[0];
    EXPECT_EQ(bezel.feature, "art");
    EXPECT_EQ(bezel.id, "bezel");
    EXPECT_EQ(bezel.label, "Bezel");
    EXPECT_EQ(bezel.description, "Frame around the picture");
    EXPECT_EQ(bezel.file_patterns, "*.png");
    EXPECT_EQ(bezel.file_description, "PNG image");
    EXPECT_EQ(bezel.format, "file");
    EXPECT_EQ(bezel.default_path, "art/bezel.png");
    EXPECT_FALSE(bezel.required);
    // Size 0 and an empty digest mean that no identity is asked for. Zero is free for this because
    // a declared size must be at least 1.
    EXPECT_EQ(bezel.size, 0u);
    EXPECT_EQ(bezel.sha256, "");
    EXPECT_EQ(p.resources[1].format, "folder");
    EXPECT_TRUE(p.resources[1].required);
    // Kept as written and not folded into "folder", so code reading the record has to handle both
    // names.
    EXPECT_EQ(p.resources[2].format, "directory");
    EXPECT_EQ(p.resources[2].default_path, "art/bezel.png");

    const ModResource& disc = p.resources[3];
    EXPECT_EQ(disc.feature, "donor");
    // The same id as resource 0. That is allowed because ids need to be unique only within a
    // feature, and this one belongs to "donor".
    EXPECT_EQ(disc.id, "bezel");
    // Exactly the upper limit, 512 * 1024 * 1024 bytes.
    EXPECT_EQ(disc.size, 536870912u);
    EXPECT_EQ(disc.sha256, k_digest);
    EXPECT_EQ(p.resources[4].format, "file");
    EXPECT_EQ(p.resources[4].size, 1u);
    const ModResource& input = p.resources[5];
    EXPECT_EQ(input.format, "n64-rom");
    // A shared source id may contain a dot.
    EXPECT_EQ(input.shared_source, "donor.disc");
    EXPECT_TRUE(input.input_only);
    EXPECT_TRUE(input.hidden);
    // An input cannot have a default path, so this stays empty.
    EXPECT_EQ(input.default_path, "");

    // A legacy package's resources belong to "legacy", whatever they say.
    const ManifestRead legacy =
        manifest_read_text(manifest_identity(5) + k_manifest_target + resource("") + resource("", "s"));
    // The two resources need different ids, "r" and "s", since both land in the one feature
    // "legacy" and would otherwise collide.
    ASSERT_TRUE(legacy.ok) << legacy.error;
    EXPECT_EQ(legacy.package.resources[0].feature, "legacy");
    EXPECT_EQ(legacy.package.resources[1].feature, "legacy");
}

TEST(ManifestResources, FaultsInCheckingOrder) {
    // Later faults in a package show the order of checks. The default path is judged before the
    // format 9 gate, the id and the format name; the feature comes before the id, the id before
    // the format, and the label before the format too. A size or a psx-disc format is enough to
    // need format 8. A verified resource then needs a size from 1 to 536870912, a lower-case
    // digest and a format that is not a folder. A duplicate id stays a duplicate even when the
    // formats differ.
    expect_manifest_faults({
        {"below format 5", manifest_package(4, resource("")), "resources require format_version 5"},
        {"psx-disc in format 7", manifest_package(7, resource("format = \"psx-disc\"\n")),
         "verified media requires format_version 8"},
        {"a size alone in format 7", manifest_package(7, resource("size = 1\n")), "verified media requires format_version 8"},
        {"size 0", manifest_package(8, resource(media("psx-disc", "0"))), "invalid verified media identity or format"},
        {"size 536870913", manifest_package(8, resource(media("file", "536870913"))),
         "invalid verified media identity or format"},
        {"upper-case digest", manifest_package(8, resource(media("n64-rom", "1", "CA2C3FF55FEA2B7F1E8FD7615808C53FE74339150D63FC8790CCB83E74A83B03"))),
         "invalid verified media identity or format"},
        {"verified folder", manifest_package(8, resource(media("folder", "1"))), "invalid verified media identity or format"},
        {"default ../art.png", manifest_package(5, resource("default = \"../art.png\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default /art.png", manifest_package(5, resource("default = \"/art.png\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default art/", manifest_package(5, resource("default = \"art/\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default of a psx-disc", manifest_package(8, resource(media("psx-disc", "1") + "default = \"art/bezel.png\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default of an input", prepared(resource("input_only = true\ndefault = \"art/bezel.png\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default of a shared source, checked before format 9",
         manifest_package(5, resource("shared_source = \"s\"\ndefault = \"a.png\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default of an unknown format, with a bad id",
         manifest_package(5, resource("format = \"image\"\ndefault = \"a.png\"\n", "R")),
         "resource default must be a safe package-relative file or folder"},
        {"hidden in format 8", manifest_package(8, resource("hidden = true\n")), "source bindings require format_version 9"},
        {"input in format 8", manifest_package(8, resource("input_only = true\n")), "source bindings require format_version 9"},
        {"shared source in format 8", manifest_package(8, resource("shared_source = \"s\"\n")),
         "source bindings require format_version 9"},
        {"shared source without input_only", prepared(resource("shared_source = \"s\"\n")),
         "shared_source requires an input resource and valid id"},
        {"shared source id", prepared(resource("shared_source = \"S\"\ninput_only = true\n")),
         "shared_source requires an input resource and valid id"},
        {"input without a preparer", manifest_package(9, resource("input_only = true\n")),
         "source inputs require a trusted preparer"},
        {"unknown feature", manifest_package(5, "[[resource]]\nfeature = \"g\"\nid = \"R\"\nlabel = \"\"\n"),
         "resource references unknown feature"},
        {"id", manifest_package(5, resource("format = \"image\"\n", "R")), "invalid or duplicate resource id"},
        {"id twice under one feature", manifest_package(5, resource("") + resource("format = \"folder\"\n")),
         "invalid or duplicate resource id"},
        {"empty label", manifest_package(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\nformat = \"x\"\n"),
         "resource label is empty"},
        {"format in capitals", manifest_package(5, resource("format = \"Folder\"\n")), "unsupported resource format"},
    });
    // Faults without a listed message. A digest needs an integer size beside it, so a missing size
    // and the text "1" both fail; the last two lack a label and hold a number where a table
    // belongs.
    expect_manifest_library_faults({
        manifest_package(8, resource("format = \"psx-disc\"\nsha256 = \"" + k_digest + "\"\n")),
        manifest_package(8, resource("sha256 = \"" + k_digest + "\"\n")),
        manifest_package(8, resource("size = \"1\"\nsha256 = \"" + k_digest + "\"\n")),
        manifest_package(5, "[[resource]]\nfeature = \"f\"\nid = \"r\"\n"),
        manifest_identity(5) + "resource = [1]\n" + k_manifest_target + k_manifest_feature,
    });
}

// The accepted side of the limits, and the keys where a wrong type is tolerated.
TEST(ManifestResources, AcceptedAtTheEdges) {
    // One byte less than the size that is refused above.
    const ManifestRead limit = manifest_read_text(manifest_package(8, resource(media("file", "536870912"))));
    ASSERT_TRUE(limit.ok) << limit.error;
    EXPECT_EQ(limit.package.resources[0].size, 536870912u);
    // The three formats that may carry a default path, tried in format 5, the first that allows
    // resources.
    for (const char* format : {"file", "folder", "directory"}) {
        const ManifestRead r =
            manifest_read_text(manifest_package(5, resource("format = \"" + std::string(format) + "\"\ndefault = \"art/bezel.png\"\n")));
        EXPECT_TRUE(r.ok) << format << ": " << r.error;
    }
    // Values of another type read as the defaults.
    const ManifestRead typed = manifest_read_text(
        manifest_package(5, resource("format = 1\ndescription = 2\nrequired = \"yes\"\nhidden = 1\ndefault = 3\n")));
    // Format 5 is part of the test: hidden = 1 reads as false, so it does not trigger the demand
    // for format 9 that hidden = true would.
    ASSERT_TRUE(typed.ok) << typed.error;
    EXPECT_EQ(typed.package.resources[0].format, "file");
    EXPECT_FALSE(typed.package.resources[0].required);
    // The number reads as no default at all, so the path check has nothing to refuse.
    EXPECT_EQ(typed.package.resources[0].default_path, "");
}
