// The BIOS service tier choice: what is asked for against the anchors the
// backend has and whether the game's entry word is known.
#include <gtest/gtest.h>

#include "savestate/bios_tiers.h"

TEST(BiosTiers, ChoiceTable) {
    struct Case {
        const char* what;
        BiosTierRequest in;   // hle, keep_intro, skip, kernel anchor, shell anchor, entry
        BiosTierChoice want;  // hle_on, skip_on, hle_unavailable, skip_unavailable
    };
    const Case cases[] = {
        {"nothing asked", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
        {"tier with both anchors also skips", {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {"tier without the kernel anchor: the skip is still decided", {1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {"kernel anchor missing, shell anchor missing", {1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},
        {"keep_intro: no skip from the tier", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {"keep_intro with the skip asked alone", {1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},
        {"skip alone, no shell anchor", {0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}},
        {"skip asked with entry 0: neither skip flag", {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0}},
        {"tier asked with entry 0", {1, 0, 0, 1, 1, 0}, {1, 0, 0, 0}},
        {"any nonzero counts as yes", {7, 0, 0, 0x80000000u, 2, 9}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        BiosTierChoice got{9, 9, 9, 9};
        EXPECT_EQ(bios_choose_service_tiers(&got, &c.in), &got) << c.what;
        EXPECT_EQ(got.hle_on, c.want.hle_on) << c.what;
        EXPECT_EQ(got.boot_skip_on, c.want.boot_skip_on) << c.what;
        EXPECT_EQ(got.hle_unavailable, c.want.hle_unavailable) << c.what;
        EXPECT_EQ(got.boot_skip_unavailable, c.want.boot_skip_unavailable) << c.what;
    }
}
