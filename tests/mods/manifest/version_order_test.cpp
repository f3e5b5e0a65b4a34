// The order of package versions and the requirement texts matched against it.
#include <gtest/gtest.h>

#include "mods/manifest/mod_version.h"

using namespace CorvaneV4;

TEST(ModVersionOrder, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int want;  // sign of the answer
    };
    // Valid versions compare by number first, so 1.10.0 beats 1.9.0, and a release beats its own
    // pre-releases. Pre-releases compare as bytes, not by numeric part: "rc.10" comes before
    // "rc.9" because '1' is less than '9'.
    const Case cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.2.3", "1.2.3-beta", 1},
        {"1.2.3-alpha", "1.2.3-beta", -1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1},
        {"1.0.0-rc", "1.0.0-rc.1", -1},
        {"01.2.3", "1.2.3", 0},
        {"1.2", "1.2.0", -1},             // not a version: a prefix comes first
        {"1.0.0+build", "1.0.0", 1},      // compared as text
        {"1.0.0+build", "1.0.0-z", -1},   // '+' before '-' in byte order
        {"2.0.0-", "2.0.0", 0},
        {"2.0.0", "10.0.0", -1},
        {"2.0.0", "10.0", 1},             // either invalid: whole texts as bytes
        {"1.0.0-\xff", "1.0.0-a", 1},     // pre-release bytes are unsigned
        {"abc", "abc", 0},
        {"", "1.0.0", -1},
    };
    for (const Case& c : cases) {
        const int got = mod_compare_versions(c.a, c.b);
        // Only the sign is compared, so the function may return any positive or negative value.
        EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, and a tie must stay a tie, or sorting by this
        // order would be inconsistent.
        const int back = mod_compare_versions(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.want) << c.b << " vs " << c.a;
    }
}

TEST(ModVersionOrder, Satisfies) {
    struct Case {
        const char* version;
        const char* requirement;
        bool want;
    };
    // A requirement without an operator matches as text, so "1.04.0" fails "1.4.0" although the
    // two compare equal by number. A caret keeps the major number and sets a lower bound, even for
    // major 0: 0.9.1 satisfies ^0.2.0. Spaces are allowed after an operator, not before.
    const Case cases[] = {
        {"1.4.0", "", true},         {"1.4.0", "*", true},        {"1.4.0", ">=1.4.0", true},
        {"1.4.0", "1.4.0", true},    {"1.4.0", ">1.4.0", false},  {"1.4.0", " 1.4.0", false},
        {"1.4.0", "=1.4.0", false},  {"1.4.0", "<=1.4.0", true},  {"1.4.0", "<1.4.0", false},
        {"1.3.9", "<1.4.0", true},   {"1.4.0", "**", false},      {"1.4.0", ">= 1.4.0", true},
        {"2.0.0", "^1.2.0", false},  {"1.9.1", "^1.2.0", true},   {"1.1.0", "^1.2.0", false},
        {"0.9.1", "^0.2.0", true},   {"1.2.0-beta", "^1.2.0", false}, {"1.2.0", "^1.2", false},
        {"x", "^1.2.0", false},      {"1.04.0", "1.4.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_version_satisfies(c.version, c.requirement), c.want) << c.version << " vs \"" << c.requirement << "\"";
}
