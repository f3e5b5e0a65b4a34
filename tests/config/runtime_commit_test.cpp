// The runtime option reader leaves its output record alone when a check
// fails, however far it got.
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/config_toml.h"

TEST(RuntimeOptionsCommit, FailureLeavesTheRecordUntouched) {
    RuntimeOptions out;
    out.language = "sentinel";
    out.audio_buffer_ms = 77;
    // Early sections pass and would change fields; the last one fails.
    toml::value root = toml::table{
        {"localization", toml::table{{"language", "de"}}},
        {"runtime", toml::table{{"debug_port", 80}, {"overlay_native_block", toml::array{"0x80100000"}}}},
        {"video", toml::table{{"renderer", "software"}}},
        {"audio", toml::table{{"buffer_ms", 120}}},
        {"controller", toml::table{{"deadzone", 40000}}},
    };
    EXPECT_THROW(config_read_runtime_options(out, root, "/proj"), std::runtime_error);
    EXPECT_EQ(out.language, "sentinel");
    EXPECT_EQ(out.audio_buffer_ms, 77);
    EXPECT_FALSE(out.debug_port_set);
    EXPECT_TRUE(out.overlay_native_blocks.empty());
    EXPECT_EQ(out.renderer, 1);

    // The same document without the bad key fills everything.
    root.as_table()["controller"] = toml::table{{"deadzone", 4000}};
    config_read_runtime_options(out, root, "/proj");
    EXPECT_EQ(out.language, "de");
    EXPECT_EQ(out.debug_port, 80);
    EXPECT_EQ(out.renderer, 0);
    EXPECT_EQ(out.audio_buffer_ms, 120);
    EXPECT_EQ(out.deadzone, 4000);
}

TEST(RuntimeOptionsCommit, ReadFloatingTakesIntegers) {
    toml::value t = toml::table{{"i", 3}, {"f", 0.25}, {"s", "1.0"}};
    EXPECT_EQ(config_read_floating(t, "i"), 3.0);
    EXPECT_EQ(config_read_floating(t, "f"), 0.25);
    EXPECT_THROW(config_read_floating(t, "s"), toml::type_error);
}
