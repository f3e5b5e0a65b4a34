/*
 * Checks how an ini file is parsed, turned into environment variables and written back. The
 * fixture gives each test its own folder and clears the bridged variables before and after,
 * because the bridge works on process-wide state: the settings from host_port_ini() and the
 * environment. Parser and writer tests use a local PortIniSettings instead, filled by
 * host_read_port_ini, which also records the path that host_write_port_ini later writes to. Bridge
 * tests must read the file before they apply it, which the bridge helper does in that order.
 */
#include "platform/port_ini.h"
#include "platform/env.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// The variables the fixture clears around each test. The last one is not a result of the bridge
// but an input: it selects the mode in which only display keys pass. A newly bridged variable
// belongs here too, or its value can leak from one test into the next.
const char* const k_bridged[] = {
    "PS1_OSTRAND_FILL_SCREEN", "PS1_OSTRAND_OUTPUT_ASPECT", "PS1_OSTRAND_WINDOW_WIDTH", "PS1_OSTRAND_WINDOW_HEIGHT",
    "PS1_OSTRAND_REFRESH_HZ", "PSX_INTERNAL_RESOLUTION", "PSX_AA_MODE", "PSX_TEXTURE_FILTER",
    "PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE", "PSX_PGXP_COLOR",
    "PSX_TEXTURE_LOD", "PSX_ANISO", "PSX_FMV_CHROMA", "PSX_VSYNC", "PSX_BLOOM", "PSX_POST_SHADER",
    "PS1_OSTRAND_TEST_ORIGINAL"};

// Binary mode keeps carriage returns and the byte-order mark as they are, which the exact
// comparisons below depend on.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Turns a missing variable into a visible marker, so a failed comparison prints "(unset)" and an
// unset variable differs from one set to nothing.
std::string env(const char* name) {
    std::string v;
    return env_get(name, &v) ? v : std::string("(unset)");
}

class PortIniTest : public testing::Test {
  protected:
    void SetUp() override {
        // The space in the folder name carries into each path built from the ini's location,
        // including the shader path that the style key produces.
        dir_ = fs::path(test_temp_dir("portini")) / "with spaces";
        fs::create_directories(dir_);
        ini_ = dir_ / "ostrand-port.ini";
        // Clears values inherited from the shell that started the tests, which would otherwise
        // look like results of the bridge.
        for (const char* v : k_bridged) env_unset(v);
    }
    void TearDown() override {
        for (const char* v : k_bridged) env_unset(v);
        // dir_ is the inner folder, so its parent is removed to take the whole temporary tree
        // away.
        fs::remove_all(dir_.parent_path());
    }
    // Reads `text` as the process-wide ini and runs the bridge.
    void bridge(const std::string& text) {
        write_file(ini_, text);
        // Fills the shared settings object that host_apply_port_ini_env, which takes no argument,
        // works from.
        host_read_port_ini(&host_port_ini(), ini_.string());
        host_apply_port_ini_env();
    }
    fs::path dir_, ini_;
};
}  // namespace

TEST_F(PortIniTest, LineRules) {
    PortIniSettings s;
    write_file(ini_,
               "\xEF\xBB\xBFwidth=1\r\n"  // the byte-order mark stays part of the key
               "a=b=c\n"
               "=x\n"
               "#fill=0\n"
               "novalue\n"
               "fill = 0\n"
               "empty=\n"
               "dup=1\r\n"
               "dup=2\n"
               "crlf=v\r\r\n"  // only one '\r' goes
               "last=no newline");
    host_read_port_ini(&s, ini_.string());
    EXPECT_EQ(s.path, ini_.string());
    // Only the first '=' splits a line, so "a=b=c" gives key "a" and value "b=c". Spaces are kept
    // on both sides, which makes "fill " a different key from "fill". The lines with no key, with
    // no '=' or with a leading '#' leave no entry.
    const std::map<std::string, std::string> want = {
        {"\xEF\xBB\xBFwidth", "1"}, {"a", "b=c"}, {"fill ", " 0"}, {"empty", ""},
        {"dup", "2"}, {"crlf", "v\r"}, {"last", "no newline"}};
    EXPECT_EQ(s.entries, want);
    EXPECT_EQ(host_port_ini_get(s, "empty", "dflt"), "");
    EXPECT_EQ(host_port_ini_get(s, "absent", "dflt"), "dflt");

    // Reading into the same object again must drop the old entries, even when the file is missing.
    // The new path is still recorded.
    host_read_port_ini(&s, (dir_ / "missing.ini").string());
    EXPECT_TRUE(s.entries.empty());
    EXPECT_EQ(s.path, (dir_ / "missing.ini").string());
}

TEST_F(PortIniTest, IntGetter) {
    struct Case { const char* value; int want; };
    // Accepted values run from -1 to 32767; one step outside, as with -2 or 32768, gives the
    // fallback 7. A leading space or plus sign is allowed, but anything after the digits, even a
    // space, rejects the whole value.
    const Case cases[] = {{"abc", 7}, {"12x", 7}, {"", 7}, {"32768", 7}, {"-2", 7}, {"-1", -1}, {"32767", 32767},
                          {"0", 0}, {" 12", 12}, {"+5", 5}, {"12 ", 7}, {"99999999999999999999", 7}};
    for (const Case& c : cases) {
        PortIniSettings s;
        s.entries["k"] = c.value;
        EXPECT_EQ(host_port_ini_get_int(s, "k", 7), c.want) << "'" << c.value << "'";
    }
    EXPECT_EQ(host_port_ini_get_int(PortIniSettings{}, "k", 7), 7);
}

TEST_F(PortIniTest, BridgeSetsOverwritesAndKeeps) {
    env_set("PS1_OSTRAND_WINDOW_WIDTH", "800");
    env_set("PS1_OSTRAND_WINDOW_HEIGHT", "600");
    env_set("PSX_POST_SHADER", "earlier.pfx");
    // "fill =9" has a space in its key, so it does not override the three fill lines, of which the
    // last wins with 1. "Vibrant" matches no style because of its capital letter, so the shader
    // set earlier stays.
    bridge("width=\nheight=1080\nfill=0\nfill=0\nfill=1\nfill =9\nresolution=1080p\nbloom=0.5\nstyle=Vibrant\nunknown=1\n");
    EXPECT_EQ(env("PS1_OSTRAND_WINDOW_WIDTH"), "800");    // an empty entry leaves it
    EXPECT_EQ(env("PS1_OSTRAND_WINDOW_HEIGHT"), "1080");  // a value replaces it
    EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), "1");       // last duplicate
    EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), "1080p");
    EXPECT_EQ(env("PSX_BLOOM"), "0.5");
    EXPECT_EQ(env("PSX_POST_SHADER"), "earlier.pfx");     // styles are case-sensitive
    EXPECT_EQ(env("PSX_AA_MODE"), "(unset)");
    // Bridged values reach the process environment while single-threaded.
    ASSERT_NE(getenv("PS1_OSTRAND_WINDOW_HEIGHT"), nullptr);
    EXPECT_STREQ(getenv("PS1_OSTRAND_WINDOW_HEIGHT"), "1080");

    // A known style does replace the earlier shader. Its file is looked for beside the ini, in
    // ostrand-postfx, not in the current folder.
    bridge("style=neutral\n");
    EXPECT_EQ(env("PSX_POST_SHADER"), (dir_ / "ostrand-postfx" / "neutral.pfx").string());
}

TEST_F(PortIniTest, BridgeWithoutFileOnlyDefaultsFill) {
    bridge("");
    EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), "1");
    for (const char* v : k_bridged)
        if (std::string(v) != "PS1_OSTRAND_FILL_SCREEN") {
            EXPECT_EQ(env(v), "(unset)") << v;
        }
    // The default for the fill variable must give way to a value that is already there.
    env_set("PS1_OSTRAND_FILL_SCREEN", "0");
    fs::remove(ini_);
    // The bridge helper would create the file again, so the two steps are called directly.
    host_read_port_ini(&host_port_ini(), ini_.string());
    host_apply_port_ini_env();
    EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), "0");  // only set when unset
}

TEST_F(PortIniTest, UnenhancedTestModeBridgesDisplayKeysOnly) {
    env_set("PS1_OSTRAND_TEST_ORIGINAL", "1");
    // Width and refresh pass, while resolution, antialiasing and style are held back. The fill
    // default still applies.
    bridge("width=1920\nrefresh=144\nresolution=4k\naa=fxaa\nstyle=vibrant\n");
    EXPECT_EQ(env("PS1_OSTRAND_WINDOW_WIDTH"), "1920");
    EXPECT_EQ(env("PS1_OSTRAND_REFRESH_HZ"), "144");
    EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), "(unset)");
    EXPECT_EQ(env("PSX_AA_MODE"), "(unset)");
    EXPECT_EQ(env("PSX_POST_SHADER"), "(unset)");
    EXPECT_EQ(env("PS1_OSTRAND_FILL_SCREEN"), "1");

    // "01" starts with '0', so the mode is off and the resolution key, held back a moment ago, now
    // passes.
    env_set("PS1_OSTRAND_TEST_ORIGINAL", "01");  // only a leading '1' counts
    bridge("resolution=4k\n");
    EXPECT_EQ(env("PSX_INTERNAL_RESOLUTION"), "4k");
}

TEST_F(PortIniTest, WriteReplacesAtomicallyAndKeepsBackup) {
    // Holds what a rewrite loses, a comment and a line without '=', beside what it must keep, such
    // as the second '=' in "a=b". The unsorted keys show whether the order changes.
    const std::string hand = "# hand edited\nzeta=1\nalpha=2\nnovalue\n\xEF\xBB\xBFkey=v\nmid=a=b\n";
    write_file(ini_, hand);
    PortIniSettings s;
    host_read_port_ini(&s, ini_.string());
    s.entries["beta"] = "";
    ASSERT_TRUE(host_write_port_ini(s));
    // Keys come out in the map's byte order, so the one starting with byte 0xEF follows "zeta".
    // The empty value for beta is written too, and the backup below still has the hand-edited text
    // byte for byte.
    EXPECT_EQ(read_file(ini_),
              "# Brackwater native port settings\nalpha=2\nbeta=\nmid=a=b\nzeta=1\n\xEF\xBB\xBFkey=v\n");
    EXPECT_EQ(read_file(dir_ / "ostrand-port.ini.bak"), hand);
    EXPECT_FALSE(fs::exists(dir_ / "ostrand-port.ini.tmp"));

    PortIniSettings back;
    host_read_port_ini(&back, ini_.string());
    EXPECT_EQ(back.entries, s.entries);

    // A second write backs up the first one.
    const std::string first = read_file(ini_);
    s.entries["alpha"] = "3";
    ASSERT_TRUE(host_write_port_ini(s));
    EXPECT_EQ(read_file(dir_ / "ostrand-port.ini.bak"), first);
}

// Values ending in carriage returns survive a write and a read back (the
// reader drops one '\r' before each newline).
TEST_F(PortIniTest, ValuesEndingInCarriageReturnsReadBackWhole) {
    write_file(ini_, "h=\r\r\ncrlf=v\r\r\nmid=a\rb\r\nplain=x\n");
    PortIniSettings s;
    host_read_port_ini(&s, ini_.string());
    const std::map<std::string, std::string> want = {{"h", "\r"}, {"crlf", "v\r"}, {"mid", "a\rb"}, {"plain", "x"}};
    ASSERT_EQ(s.entries, want);
    // The writer adds one '\r' to a value that ends in one, to make up for the one the reader
    // drops. Two here become three in the file and two again when read. "a\rb" ends in a letter,
    // so it gets none.
    s.entries["two"] = "\r\r";
    ASSERT_TRUE(host_write_port_ini(s));
    PortIniSettings back;
    host_read_port_ini(&back, ini_.string());
    EXPECT_EQ(back.entries, s.entries);
    EXPECT_EQ(read_file(ini_), "# Brackwater native port settings\ncrlf=v\r\r\nh=\r\r\nmid=a\rb\nplain=x\ntwo=\r\r\r\n");
}

TEST_F(PortIniTest, FailedWriteLeavesFileUnchanged) {
    write_file(ini_, "fill=1\n");
    PortIniSettings s;
    host_read_port_ini(&s, ini_.string());
    // The change exists only in memory until a write succeeds, so "fill=1" on disk shows that a
    // failed write touched nothing.
    s.entries["fill"] = "0";
    // The temporary name is taken by a folder: the write cannot start.
    fs::create_directory(dir_ / "ostrand-port.ini.tmp");
    EXPECT_FALSE(host_write_port_ini(s));
    EXPECT_EQ(read_file(ini_), "fill=1\n");
    fs::remove(dir_ / "ostrand-port.ini.tmp");

    // The backup cannot be made: nothing is replaced.
    fs::create_directory(dir_ / "ostrand-port.ini.bak");
    // A plain remove would delete an empty folder; this entry keeps the backup name occupied.
    fs::create_directory(dir_ / "ostrand-port.ini.bak" / "busy");
    EXPECT_FALSE(host_write_port_ini(s));
    EXPECT_EQ(read_file(ini_), "fill=1\n");
    EXPECT_FALSE(fs::exists(dir_ / "ostrand-port.ini.tmp"));

    // A file that did not exist is created (and no stale backup remains).
    fs::remove_all(dir_ / "ostrand-port.ini.bak");
    // With no ini to save, an old backup would not belong to the new file, so a successful write
    // must remove it.
    write_file(dir_ / "ostrand-port.ini.bak", "stale");
    fs::remove(ini_);
    ASSERT_TRUE(host_write_port_ini(s));
    EXPECT_EQ(read_file(ini_), "# Brackwater native port settings\nfill=0\n");
    EXPECT_FALSE(fs::exists(dir_ / "ostrand-port.ini.bak"));
}
