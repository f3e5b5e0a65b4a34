/*
 * Checks how a disc path is reduced to a lookup key, how tables set once for the process answer
 * questions about a disc through that key, and how the disc choice ends with an empty path when no
 * disc can be had. Tables and front-end mode outlive a test, so the tests put back empty tables or
 * a default mode at their end. The messages on standard error tell the empty results apart.
 */
#include "app/disc_choice.h"
#include "app/frontend_mode.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

TEST(DiscChoice, KeysAndPerDiscTables) {
    EXPECT_EQ(host_disc_key("/games/other/slus_b.CUE"), "SLUS_B");
    EXPECT_EQ(host_disc_key("Disc One.bin"), "DISC ONE");

    host_set_disc_tables({}, {}, {}, DiscNetplayRequirements{});
    EXPECT_EQ(host_expected_disc_id("/x/a.cue", "SLUS-00001"), "SLUS-00001");  // no table: the game's id

    DiscNetplayRequirements req;
    req.required_tracks = 2;
    req.required_toc_fingerprint = "default";
    // The lists run in parallel by index, so slus_b in another folder or with another extension
    // still finds the second id and fingerprint. The empty fingerprint for SLUS_A falls back to
    // the one in req.
    host_set_disc_tables({"/d/SLUS_A.cue", "/d/SLUS_B.cue"}, {"SLUS-00001", "SLUS-00002"}, {"", "fp-b"}, req);
    EXPECT_EQ(host_expected_disc_id("other/slus_b.cue", "GAME"), "SLUS-00002");
    EXPECT_EQ(host_expected_disc_id("/d/unlisted.cue", "GAME"), "");  // not listed: no id check
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_B.bin").required_toc_fingerprint, "fp-b");
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_A.bin").required_toc_fingerprint, "default");
    EXPECT_EQ(host_netplay_disc_requirements("x/SLUS_A.bin").required_tracks, 2);
    host_set_disc_tables({}, {}, {}, DiscNetplayRequirements{});
}

TEST(DiscChoice, MissingCommandLineDiscEndsTheChoice) {
    host_set_frontend_mode(FrontendMode{true, false, false});
    DiscChoiceInput in;
    in.cli_disc = "/no/such/disc.cue";
    in.have_game_config = true;
    in.display_title = "Corvane";
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), "");
    std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("Disc Image Not Found: ", 0), 0u) << err;
    EXPECT_NE(err.find("\n\nSelected path:\n/no/such/disc.cue\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot prompt"), std::string::npos) << err;  // no other source was tried

    // Without --disc, a game configuration and nothing remembered: the prompt refuses.
    in.cli_disc.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), "");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select Corvane disc image (.cue / .bin / .img / .iso / .car / .chd)'"),
              std::string::npos)
        << err;

    // No --disc, no game configuration and no configured disc: no choice at all.
    in.have_game_config = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host_choose_disc(in), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    host_set_frontend_mode(FrontendMode{});
}
