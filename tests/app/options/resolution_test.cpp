/*
 * Checks the step from resolution text to a whole-number render scale, and two small helpers that
 * read numbers from the environment and from guest memory. The parsers turn text into line counts
 * and thousandths, and the scale computation takes those numbers. Nearly all checks are tables of
 * input and expected result, including values on both sides of each limit.
 */
#include "app/options/resolution.h"
#include "app/startup/startup_env.h"
#include "app/startup/startup_values.h"
#include "core/bus/memory.h"
#include "platform/env.h"

#include <gtest/gtest.h>

TEST(Resolution, PresetParser) {
    // Names match in either case. "native" gives 1 and "display" gives -1, but those numbers are
    // refused as text; plain counts run from 4 to 8640. Digits are decimal even with a leading
    // zero, so "010" is 10.
    struct Case { const char* text; bool ok; i32 lines; };
    const Case cases[] = {
        {"native", true, 1},   {"NATIVE", true, 1},   {"720p", true, 720},  {"1080P", true, 1080},
        {"1440p", true, 1440}, {"4K", true, 2160},    {"5k", true, 2880},   {"8k", true, 4320},
        {"Display", true, -1}, {"4", true, 4},        {"720", true, 720},   {"010", true, 10},
        {"8640", true, 8640},  {"8641", false, 0},    {"1", false, 0},      {"0", false, 0},
        {"", false, 0},        {" 720", false, 0},    {"720 ", false, 0},   {"-1", false, 0},
        {"4k ", false, 0},     {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A value no case yields, which shows that refused text leaves the output untouched.
        i32 lines = 12345;
        EXPECT_EQ(host_parse_resolution_preset(c.text, &lines), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(lines, c.ok ? c.lines : 12345) << '"' << c.text << '"';
    }
    EXPECT_FALSE(host_parse_resolution_preset(nullptr, nullptr));
}

TEST(Resolution, Labels) {
    struct Case { i32 lines; const char* label; };
    const Case cases[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"},
                          {2160, "4K"},  {2880, "5K"},  {4320, "8K"},    {-1, "Match display"}};
    for (const Case& c : cases) EXPECT_STREQ(host_resolution_label(c.lines), c.label);
    // No label means the caller has to print the number itself.
    EXPECT_EQ(host_resolution_label(900), nullptr);
    EXPECT_EQ(host_resolution_label(0), nullptr);
}

TEST(Resolution, SupersampleParser) {
    // The result is in thousandths, with 0 for refused text. Digits past the third are cut, not
    // rounded: "1.23456" gives 1234, and "4.0009" becomes 4000 and so still meets the upper limit.
    struct Case { const char* text; i32 want; };
    const Case cases[] = {
        {"2", 2000},    {"2x", 2000},   {"1.5X", 1500}, {"1.05", 1050}, {"1.", 1000},  {"4", 4000},
        {"4.0009", 4000}, {"1.5", 1500}, {"3.999", 3999}, {"1.23456", 1234},
        {"4.01", 0},    {"0.5", 0},     {".5", 0},      {"4.5", 0},     {"2xx", 0},    {"x2", 0},
        {"", 0},        {"101", 0},     {"1.5 ", 0},    {" 2", 0},      {"0999", 0},   {"1,5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(host_parse_supersample(c.text), c.want) << '"' << c.text << '"';
}

TEST(Resolution, InternalScale) {
    struct Case {
        const char* what;
        // The first non-zero of env, mod and configured decides the line count.
        i32 env, mod, configured, supersample, reference;
        bool opengl;
        i32 display, want;
    };
    // The scale is lines times supersample over reference, rounded up: 1080 / 240 is 4.5, giving
    // 5, and 1000 * 1.5 / 240 is 6.25, giving 7. Caps come last: 4 for software, 32 for OpenGL.
    // Native stays at 1 whatever the supersample.
    const Case cases[] = {
        {"1080 lines, OpenGL", 0, 0, 1080, 1000, 240, true, 0, 5},
        {"1080 lines, software cap", 0, 0, 1080, 1000, 240, false, 0, 4},
        {"720 lines", 0, 0, 720, 1000, 240, true, 0, 3},
        {"240 lines", 0, 0, 240, 1000, 240, true, 0, 1},
        {"4 lines", 0, 0, 4, 1000, 240, true, 0, 1},
        {"native", 0, 0, 1, 1000, 240, true, 1080, 1},
        {"display 2160", 0, 0, -1, 1000, 240, true, 2160, 9},
        {"display unknown", 0, 0, -1, 1000, 240, true, 0, 1},
        {"supersample 2x", 0, 0, 1080, 2000, 240, true, 0, 9},
        {"supersample on display", 0, 0, -1, 1500, 240, true, 1000, 7},
        {"supersample native", 0, 0, 1, 2000, 240, true, 0, 1},
        {"reference 0 is 240", 0, 0, 1080, 1000, 0, true, 0, 5},
        {"environment first", 720, 1440, 1080, 1000, 240, true, 0, 3},
        {"mod second", 0, 1440, 1080, 1000, 240, true, 0, 6},
        {"OpenGL cap 32", 0, 0, 8640, 4000, 240, true, 0, 32},
    };
    for (const Case& c : cases) {
        InternalScaleInput in;
        in.env_lines = c.env;
        in.mod_lines = c.mod;
        in.configured_lines = c.configured;
        in.supersample = c.supersample;
        in.reference_lines = c.reference;
        in.opengl = c.opengl;
        in.display_height = c.display;
        // The 7 is the scale to keep when nothing is requested. An unknown display height is still
        // a request, so it gives 1 instead.
        EXPECT_EQ(host_compute_internal_scale(in, 7), c.want) << c.what;
    }
    EXPECT_EQ(host_compute_internal_scale(InternalScaleInput(), 7), 7);   // nothing requested: unchanged
}

TEST(StartupValues, EnvironmentNumbers) {
    struct Case { const char* value; u32 want; };
    // Here a leading zero means octal, and text after the digits is ignored. An empty value yields
    // the default, but one without digits yields 0.
    for (const Case& c : {Case{"0x10", 16}, Case{"010", 8}, Case{"12abc", 12}, Case{"", 99}, Case{"x", 0}}) {
        env_set("PSX_PARITY_TCB", c.value);
        EXPECT_EQ(host_env_uint("PSX_PARITY_TCB", 99), c.want) << c.value;
    }
    env_unset("PSX_PARITY_TCB");
    EXPECT_EQ(host_env_uint("PSX_PARITY_TCB", 0xA000E35C), 0xA000E35Cu);
}

TEST(StartupValues, GuestReaderWrapsIntoRam) {
    mem_reset_with_blank_bios();
    u8* ram = mem_get_ram();
    const u32 size = mem_get_ram_size();
    ram[0x100] = 0x11, ram[0x101] = 0x22, ram[0x102] = 0x33, ram[0x103] = 0x44;
    ram[size - 1] = 0xAA;
    ram[0] = 0xBB;
    // 0x80000100 and 0x100 reach the same RAM byte, and the lowest address supplies the lowest
    // byte of the result.
    EXPECT_EQ(host_read_guest_le(0x80000100, 4), 0x44332211u);
    EXPECT_EQ(host_read_guest_le(0x80000100, 2), 0x2211u);
    EXPECT_EQ(host_read_guest_le(0x100, 1), 0x11u);
    EXPECT_EQ(host_read_guest_le(size - 1, 2), 0xBBAAu);   // the second byte wraps to RAM's start
    EXPECT_EQ(host_read_guest_le(0x100, 0), 0u);
}
