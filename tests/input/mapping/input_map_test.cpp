// input.ini: the default file, the source-name parser, sections, the
// [controller] keys and the files that must be left alone.
#include "input/mapping/input_map_file.h"
#include "tests/input/input_fixture.h"
#include "tests/support/run_program.h"

#include <unistd.h>

using namespace input_test;

namespace {
const std::vector<std::string> k_default_lines = {
    "; Corvane input mapping. PSX buttons are active when any listed source is pressed.",
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,",
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),",
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.",
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.",
    "; Optional per-device overrides: [mapping.<sdl-guid>].",
    "",
    "[controller]",
    "enabled = true",
    "device = 0",
    "deadzone = 3277",
    "",
    "[mapping]",
    "up = dpup",
    "down = dpdown",
    "left = dpleft",
    "right = dpright",
    "cross = a",
    "circle = b",
    "square = x",
    "triangle = y",
    "l1 = leftshoulder",
    "r1 = rightshoulder",
    "l2 = lefttrigger",
    "r2 = righttrigger",
    "l3 = leftstick",
    "r3 = rightstick",
    "start = start",
    "select = back",
    "ls_up = lefty-",
    "ls_down = lefty+",
    "ls_left = leftx-",
    "ls_right = leftx+",
    "rs_up = righty-",
    "rs_down = righty+",
    "rs_left = rightx-",
    "rs_right = rightx+",
};

// The default mapping as the table says it should read.
struct DefaultRow { const char* name; u16 bit; u16 dpad; MappingSource source; };
const DefaultRow k_default_rows[] = {
    {"up", 0x0010, 0, btn(11)},        {"down", 0x0040, 0, btn(12)},   {"left", 0x0080, 0, btn(13)},
    {"right", 0x0020, 0, btn(14)},     {"cross", 0x4000, 0, btn(0)},   {"circle", 0x2000, 0, btn(1)},
    {"square", 0x8000, 0, btn(2)},     {"triangle", 0x1000, 0, btn(3)}, {"l1", 0x0400, 0, btn(9)},
    {"r1", 0x0800, 0, btn(10)},        {"l2", 0x0100, 0, pos(4)},      {"r2", 0x0200, 0, pos(5)},
    {"l3", 0x0002, 0, btn(7)},         {"r3", 0x0004, 0, btn(8)},      {"start", 0x0008, 0, btn(6)},
    {"select", 0x0001, 0, btn(4)},     {"ls_up", 0, 0x0010, neg(1)},   {"ls_down", 0, 0x0040, pos(1)},
    {"ls_left", 0, 0x0080, neg(0)},    {"ls_right", 0, 0x0020, pos(0)}, {"rs_up", 0, 0, neg(3)},
    {"rs_down", 0, 0, pos(3)},         {"rs_left", 0, 0, neg(2)},      {"rs_right", 0, 0, pos(2)},
};

void expect_default_mapping(GamepadMapping* m, const char* what) {
    for (int row = 0; row < INPUT_PAD_INPUT_COUNT; ++row) {
        const DefaultRow& d = k_default_rows[row];
        const MappingEntry& e = m->entries[row];
        EXPECT_STREQ(e.name, d.name) << what << " row " << row;
        EXPECT_EQ(e.pad_bit, d.bit) << what << " " << d.name;
        EXPECT_EQ(e.dpad_bit, d.dpad) << what << " " << d.name;
        EXPECT_EQ(e.sources, std::vector<MappingSource>{d.source}) << what << " " << d.name;
    }
}

using Map = InputDir;
}  // namespace

TEST_F(Map, FirstStartWritesTheDefaultFileAndTheNextStartReadsIt) {
    input_load_mapping_ini(base().c_str());
    std::string text = read("input.ini");
    EXPECT_EQ(text, join_lines(k_default_lines));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("+/\xE2\x88\x92;"), std::string::npos);   // U+2212 on line 5
    // The lines as given come to 870 bytes.
    EXPECT_EQ(text.size(), 870u);
    expect_default_mapping(input_default_mapping(), "written");
    EXPECT_TRUE(fs::exists(dir_ / "keybinds.ini"));   // the key bindings load from the same folder

    // A second start reads the file: same mapping, file untouched.
    input_set_global_deadzone(1);
    input_load_mapping_ini(base().c_str());
    expect_default_mapping(input_default_mapping(), "read back");
    EXPECT_EQ(input_global_deadzone(), 3277);
    EXPECT_EQ(read("input.ini"), text);
}

TEST_F(Map, PythonConfigParserReadsTheDefaultFile) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    input_load_mapping_ini(base().c_str());
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.ConfigParser()\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "print(len(c['mapping']), c['mapping']['ls_up'], c['controller']['deadzone'], ','.join(c.sections()))\n";
    ProgramRun r = run_program("/usr/bin/python3", {"-c", script, (dir_ / "input.ini").string()}, {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "24 lefty- 3277 controller,mapping\n") << r.err;
}

TEST_F(Map, SourceLists) {
    struct Case { const char* text; std::vector<MappingSource> want; };
    const Case cases[] = {
        {"lefty", {}},                       // a stick half needs its direction
        {"lsup", {neg(1)}},
        {"a, X+", {btn(0), btn(2)}},         // a suffix on a button is dropped
        {"lefttrigger-", {neg(4)}},          // a trigger never gets there, but it binds
        {"LeftTrigger", {pos(4)}},
        {"rt", {pos(5)}},
        {"leftx-", {neg(0)}},
        {"RIGHTY+", {pos(3)}},
        {"lsright-", {pos(0)}},              // fixed direction names ignore the suffix
        {"rsleft", {neg(2)}},
        {"view,menu,guide", {btn(4), btn(6), btn(5)}},
        {"dpadleft, dpright", {btn(13), btn(14)}},
        {"lb, rb, l1, r1", {btn(9), btn(10), btn(9), btn(10)}},
        {"none", {}},
        {"disabled", {}},
        {"NONE, a", {btn(0)}},
        {"", {}},
        {" , ,", {}},
        {"trigger", {}},                     // unknown
        {"a b", {}},
        {"touchpad", {btn(20)}},             // only SDL knows it
        {"misc1+", {btn(15)}},
        {"+leftx", {pos(0)}},                // SDL's axis names take a sign in front
        {"-righty-", {neg(3)}},              // ... the direction comes from the suffix alone
        {"-", {}},
        {"a, a", {btn(0), btn(0)}},          // a repeated source is appended again
        {"leftx\xE2\x88\x92", {}},           // only ASCII signs give a direction
        {"l2_-", {}},                        // "l2_" is no name
    };
    for (const Case& c : cases) EXPECT_EQ(input_parse_mapping_sources(c.text), c.want) << '"' << c.text << '"';
}

TEST_F(Map, SectionsKeysAndMalformedLines) {
    write("input.ini",
          "cross = b\n"                                  // before any section: ignored
          "[ Mapping ]\n"
          "CROSS = y ; a comment\n"
          "circle=x#another\n"
          "square\n"                                      // no '=': skipped
          "= a\n"
          "nosuch = a\n"
          "l1 = lb\n"
          "l1 = rb, lb\n"                                 // the last one wins
          "[mapping.03000000de280000ff11000001000000]\n"
          "triangle = start\n"
          "[mapping]\n"
          "up = a\n"                                      // after the device header: not in the device
          "[mapping.]\n"
          "down = a\n"                                    // no device: ignored
          "[other]\n"
          "start = a\n"
          "[mapping.03000000DE280000FF11000001000000]\n"  // lower-cased: the same device
          "select = a\n");
    input_load_mapping_ini(base().c_str());
    GamepadMapping* def = input_default_mapping();
    EXPECT_EQ(sources(def, "cross"), std::vector<MappingSource>{btn(3)});
    EXPECT_EQ(sources(def, "circle"), std::vector<MappingSource>{btn(2)});
    EXPECT_EQ(sources(def, "square"), std::vector<MappingSource>{btn(2)});
    EXPECT_EQ(sources(def, "l1"), (std::vector<MappingSource>{btn(10), btn(9)}));
    EXPECT_EQ(sources(def, "up"), std::vector<MappingSource>{btn(0)});
    EXPECT_EQ(sources(def, "down"), std::vector<MappingSource>{btn(12)});
    EXPECT_EQ(sources(def, "start"), std::vector<MappingSource>{btn(6)});

    GamepadMapping* dev = input_device_mapping("03000000de280000ff11000001000000");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(input_device_mapping("03000000DE280000FF11000001000000"), nullptr);
    EXPECT_EQ(sources(dev, "triangle"), std::vector<MappingSource>{btn(6)});
    EXPECT_EQ(sources(dev, "cross"), std::vector<MappingSource>{btn(3)});   // copied at its header
    EXPECT_EQ(sources(dev, "up"), std::vector<MappingSource>{btn(11)});     // later [mapping] keys do not reach it
    EXPECT_EQ(sources(dev, "select"), std::vector<MappingSource>{btn(0)});

    // A new load starts from the table again and drops the devices.
    write("input.ini", "[mapping]\n");
    input_load_mapping_ini(base().c_str());
    expect_default_mapping(input_default_mapping(), "reloaded");
    EXPECT_EQ(input_device_mapping("03000000de280000ff11000001000000"), nullptr);
}

TEST_F(Map, ControllerSection) {
    struct Case { const char* file; int deadzone; bool bound; };
    const Case cases[] = {
        {"[controller]\ndeadzone = -5\n", 0, true},
        {"[controller]\ndeadzone = 99999\n", 32767, true},
        {"[controller]\ndeadzone = 99999999999999999999\n", 32767, true},
        {"[controller]\ndeadzone = 1200abc\n", 1200, true},
        {"[controller]\ndeadzone = abc\n", 0, true},
        {"[controller]\ndeadzone = 0\n", 0, true},
        {"[Controller]\nDEADZONE = 4000\n", 4000, true},
        {"[mapping]\ndeadzone = 4000\n", 777, true},              // only [controller] has it
        {"[controller]\nenabled = off\n", 777, false},
        {"[controller]\nenabled = FALSE\nenabled = maybe\n", 777, false},   // an unknown word changes nothing
        {"[controller]\nenabled = maybe\n", 777, true},
        {"[controller]\nenabled = 0\nenabled = Yes\n", 777, true},
    };
    for (const Case& c : cases) {
        input_set_global_deadzone(777);
        write("input.ini", c.file);
        input_load_mapping_ini(base().c_str());
        EXPECT_EQ(input_global_deadzone(), c.deadzone) << c.file;
        EXPECT_EQ(sources(input_default_mapping(), "cross").empty(), !c.bound) << c.file;
    }
}

TEST_F(Map, EnabledOffEmptiesEveryMapping) {
    write("input.ini",
          "[mapping.aaaa]\ncross = b\n"
          "[controller]\nenabled = off\n"
          "[mapping.bbbb]\ncircle = a\n");
    input_load_mapping_ini(base().c_str());
    for (GamepadMapping* m : {input_default_mapping(), input_device_mapping("aaaa"), input_device_mapping("bbbb")}) {
        ASSERT_NE(m, nullptr);
        for (const MappingEntry& e : m->entries) EXPECT_TRUE(e.sources.empty()) << e.name;
    }
}

TEST_F(Map, AFileThatCannotBeReadIsLeftAlone) {
    // Something that exists but is no readable file: the defaults apply and
    // nothing replaces it.
    fs::create_directory(dir_ / "input.ini");
    input_load_mapping_ini(base().c_str());
    expect_default_mapping(input_default_mapping(), "unreadable");
    EXPECT_TRUE(fs::is_directory(dir_ / "input.ini"));

    if (geteuid() != 0) {
        fs::remove(dir_ / "input.ini");
        write("input.ini", "[mapping]\ncross = b\n");
        fs::permissions(dir_ / "input.ini", fs::perms::none);
        input_load_mapping_ini(base().c_str());
        expect_default_mapping(input_default_mapping(), "no read permission");
        fs::permissions(dir_ / "input.ini", fs::perms::owner_read);
        EXPECT_EQ(read("input.ini"), "[mapping]\ncross = b\n");
    }

    // A folder that cannot take the file: nothing written, defaults in force.
    input_load_mapping_ini((dir_ / "missing" / "").string().c_str());
    expect_default_mapping(input_default_mapping(), "unwritable");
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}
