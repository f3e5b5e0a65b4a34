// disc_tool sees a CHD exactly as the cue sheet it was made from.
#include "tests/disc_audio/chd/chd_fixture.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace chd_test;

namespace {
// Runs the disc_tool binary through a shell and checks that it prints the same text for a CHD as
// for the cue sheet behind it. The cue's output is kept per image and command, and CHDs with other
// codecs are compared with that stored text. A second test builds a CHD that depends on a parent
// and expects a refusal that says so.
std::string disc_tool(const std::string& args, int* status) {
    return run_shell_capture(std::string(CORVANE_BINARY_DIR) + "/tools/disc_tool/disc_tool " + args, status);
}
}  // namespace

TEST(ChdTool, TocAndDigestMatchTheCueSheet) {
    struct Case { const char* image; const char* codecs; };
    const Case cases[] = {
        {"mixed", "none"}, {"mixed", "cdlz"}, {"mixed", "cdzl"}, {"mixed", "cdfl"}, {"split", "cdlz,cdzl,cdfl"},
    };
    std::map<std::string, std::string> cue_output;  // per image and command
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.codecs);
        std::string chd = "'" + chd_test::chd(c.image, c.codecs) + "'";
        for (std::string cmd : {"toc ", "sha256 "}) {
            std::string& want = cue_output[c.image + cmd];
            int status = -1;
            // The four "mixed" cases share the key "mixedtoc ", so the cue side runs again only
            // while the stored text is empty.
            if (want.empty()) {
                want = disc_tool(cmd + "'" + image(c.image).cue + "'", &status);
                EXPECT_EQ(status, 0) << want;
            }
            std::string got = disc_tool(cmd + chd, &status);
            EXPECT_EQ(status, 0) << got;
            EXPECT_EQ(got, want) << cmd;
        }
    }
}

TEST(ChdTool, RefusedChdNamesTheReason) {
    const Image& img = image("mixed");
    std::string child = img.dir + "/child.chd";
    ASSERT_EQ(run("chdman createcd -f -i '" + img.cue + "' -o '" + child + "' -op '" +
                  chd_test::chd("mixed", "cdlz,cdzl,cdfl") + "' >/dev/null 2>&1"), 0);
    // Starts at 0 so that a status which is never filled in fails the check below.
    int status = 0;
    std::string out = disc_tool("toc '" + child + "'", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("needs a parent image"), std::string::npos) << out;
}
