// The Start-button traces: when they switch on, which lines carry news,
// and their fields.
#include <gtest/gtest.h>

#include "platform/env.h"
#include <string>
#include <vector>

#include "savestate/pad_record.h"

namespace {
// Switches the two Start-button traces on through their variables, feeds them made-up samples and
// reads back what they print to stderr. The traces keep their on/off decision, counters and last
// states between calls, so the fixture clears the variables and resets that state both before and
// after each test. A test sets its variable, captures stderr, calls the log functions and then
// picks single columns out of the text with fields(). The consumer trace leaves out lines that
// bring nothing new, while the bisect test gets a line for each of its calls.
class StartTrace : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        env_unset("PSX_START_CONSUMER");
        env_unset("PSX_START_BISECT");
        netplay_start_trace_reset();
    }
};

// The field `key=` of each line that has it, in order.
std::vector<std::string> fields(const std::string& text, const std::string& key) {
    std::vector<std::string> out;
    // The leading space keeps a short key from matching the tail of a longer one: "n" finds " n=1"
    // but not the end of another name.
    for (size_t p = text.find(" " + key + "="); p != std::string::npos; p = text.find(" " + key + "=", p + 1)) {
        const size_t b = p + key.size() + 2;
        // For " sim=10 sdl=1" and key "sim", b is p + 5 and the value read is "10". If no space or
        // newline follows, substr clamps the huge length to the end of the text.
        out.push_back(text.substr(b, text.find_first_of(" \n", b) - b));
    }
    return out;
}
}  // namespace

TEST_F(StartTrace, SwitchesOnOnlyForExactlyOne) {
    // The near misses "11" and "1 " show that the whole value is compared, not its first character
    // or its numeric value.
    for (const char* v : {"11", "1 ", "0", "", "yes"}) {
        // Without this reset the decision made for the first value would stand for the rest of the
        // list.
        reset();
        env_set("PSX_START_BISECT", v);
        env_set("PSX_START_CONSUMER", v);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(netplay_start_bisect_enabled()) << "'" << v << "'";
        EXPECT_FALSE(netplay_start_consumer_enabled()) << "'" << v << "'";
        // Zero means no frame number was handed out; when the trace is on, numbering starts at 1.
        EXPECT_EQ(netplay_start_consumer_next(), 0u);
        netplay_start_bisect_log("offline", 1, 1, 1, 1, 1, 1, 0, 0);
        netplay_start_consumer_log(0, 1, 0xFFF7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "'" << v << "'";
    }
    reset();
    env_set("PSX_START_CONSUMER", "1");
    // One capture spans three calls and a change of the variable, so the expected text also proves
    // that the switch-on line is printed once.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(netplay_start_consumer_enabled());
    EXPECT_TRUE(netplay_start_consumer_enabled());
    env_set("PSX_START_CONSUMER", "0");
    EXPECT_TRUE(netplay_start_consumer_enabled()) << "decided once for the run";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold Start "
              "offline + online; compare game-visible timelines)\n");
}

TEST_F(StartTrace, ConsumerLinesCarryOnlyNews) {
    env_set("PSX_START_CONSUMER", "1");
    // Asking here prints the switch-on line before the capture starts, which leaves only log lines
    // in the captured text.
    ASSERT_TRUE(netplay_start_consumer_enabled());
    testing::internal::CaptureStderr();
    // Start held three frames, then released.
    for (u16 buttons : {0xFFF7, 0xFFF7, 0xFFF7, 0xFFFF}) netplay_start_consumer_log(0, netplay_start_consumer_next(), buttons);
    const std::string held = testing::internal::GetCapturedStderr();
    // Buttons are active low and Start is bit 3: 0xFFF7 means held, 0xFFFF released. The first
    // line has no earlier state to compare with, so it shows no edge although Start is down; only
    // the fourth call is a change.
    EXPECT_EQ(fields(held, "edge"), (std::vector<std::string>{"-", "-", "-", "\xE2\x86\x91"})) << held;
    EXPECT_EQ(fields(held, "start"), (std::vector<std::string>{"1", "1", "1", "0"})) << held;
    EXPECT_EQ(fields(held, "sim"), (std::vector<std::string>{"1", "2", "3", "4"})) << held;
    EXPECT_EQ(fields(held, "n"), (std::vector<std::string>{"1", "2", "3", "4"})) << held;
    EXPECT_NE(held.find("corvane: start-consumer n=1 mode=offline sim=1 slot=0 start=1 edge=- buttons=fff7 wall_ms="),
              std::string::npos)
        << held;
    EXPECT_NE(held.find(" resim=0\n"), std::string::npos) << held;

    testing::internal::CaptureStderr();
    netplay_start_consumer_log(0, 4, 0xFFFF);   // the same port, frame and state: nothing
    netplay_start_consumer_log(0, 4, 0xFFF7);   // a press within the frame
    netplay_start_consumer_log(1, 4, 0xFFFF);   // another port's first line
    netplay_start_consumer_log(3, 4, 0xFFF7);   // no such port
    const std::string more = testing::internal::GetCapturedStderr();
    // The last state is kept per port: port 0 was last seen released, so its press is an edge,
    // while port 1 has no history yet and shows "-".
    EXPECT_EQ(fields(more, "edge"), (std::vector<std::string>{"\xE2\x86\x93", "-"})) << more;
    EXPECT_EQ(fields(more, "slot"), (std::vector<std::string>{"0", "1"})) << more;
}

TEST_F(StartTrace, BisectLines) {
    env_set("PSX_START_BISECT", "1");
    testing::internal::CaptureStderr();
    // Covers the odd inputs: a null path prints "?", a negative sdl prints "na", and the non-zero
    // 5, 7 and 2 print as 1.
    netplay_start_bisect_log(nullptr, 9, -1, 0, 5, 1, 7, 0, 2);
    netplay_start_bisect_log("offline", 10, 1, 1, 1, 0, 1, 0, 0);
    const std::string out = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so the switch-on line must come
    // before the first sample.
    EXPECT_EQ(out.rfind("corvane: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; "
                        "hold Start 1s offline + online; compare streams)\n",
                        0),
              0u)
        << out;
    EXPECT_EQ(fields(out, "path"), (std::vector<std::string>{"?", "offline"})) << out;
    EXPECT_EQ(fields(out, "sdl"), (std::vector<std::string>{"na", "1"})) << out;
    EXPECT_EQ(fields(out, "deb"), (std::vector<std::string>{"1", "1"})) << out;
    EXPECT_EQ(fields(out, "latch"), (std::vector<std::string>{"1", "1"})) << out;
    EXPECT_EQ(fields(out, "resim"), (std::vector<std::string>{"1", "0"})) << out;
    EXPECT_NE(out.find("corvane: start-bisect n=2 mode=offline path=offline wall_ms="), std::string::npos) << out;
    EXPECT_NE(out.find(" sim=10 sdl=1 cap=1 deb=1 sio=0 latch=1 tip_hold=0 resim=0\n"), std::string::npos) << out;
}
