// The rollback self-check on the default game, headless: the first window
// opens at frame 900, the recording and every replay agree frame by frame
// (a determinism fault of any device shows here as drift, a cold or a warm
// mismatch), and the injected fault is found where it was put.
#include <gtest/gtest.h>
#include <regex>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

namespace {
using SelfCheckProgram = default_game::DefaultGameFolder;
}  // namespace

TEST_F(SelfCheckProgram, DefaultGameReplaysItsWindowExactly) {
    const ProgramRun r = run_program((dir_ / "corvane").string(), {"--headless", "--memcard-dir", (dir_ / "cards").string()},
                                     {"PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy", "PSX_RB_SELFCHECK=1",
                                      "PSX_RB_SELFCHECK_SPAN=8", "PSX_RB_SELFCHECK_FAULT=1",
                                      "CORVANE_EXIT_AFTER_FRAMES=960"},
                                     dir_.string());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("corvane: selfcheck enabled interval=600 span=8 fault=1 prime=1 mash=0 rate=75 seed=12648430\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("corvane: selfcheck win#1 snap boundary=9[0-9][0-9] pc=0x[0-9a-f]{8} ")))
        << r.err;
    EXPECT_NE(r.err.find("corvane: selfcheck win#1 ambient-prime done"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("corvane: selfcheck win#1 COLD idx=4 parts=ram "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=1/8; "
                         "restore-drift 0/8 (pass=1 fail=0)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("DIVERGE"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("aborted"), std::string::npos) << r.err;
}
