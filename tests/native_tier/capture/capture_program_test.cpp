// exe_runner --capture: the default game's overlay captured from its disc
// (its bytes, executed words and entry, filed under its hash), and a disc
// program that reads a second overlay over the first one it ran, whose
// outgoing bytes are captured before the transfer.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "native_tier/capture/capture_files.h"
#include "tests/native_tier/capture/capture_test_util.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using capture_test::read_text;

// Runs the built exe_runner with --capture on whole discs and checks the files it leaves behind.
// One test uses the default game's disc, the other builds a disc from a guest program and two
// blobs that are read to the same address. Both go through run_with_capture and then examine the
// latest capture with Python, comparing it with the history file of the name hash_name computes.
// The tests depend on build products and are skipped when those are absent.
std::string build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
const std::string k_runner = build_path("tools/exe_runner/exe_runner");
const std::string k_bios = build_path("bios/openbios.bin");

// cycles is text because it goes straight onto the command line as the run's upper bound.
ProgramRun run_with_capture(const std::string& disc, const std::string& capture, const char* cycles) {
    return run_program(k_runner, {"--bios", k_bios, "--disc", disc, "--capture", capture, "--max-cycles", cycles},
                       {"PATH=/usr/bin:/bin"}, fs::path(capture).parent_path().string());
}

// Rebuilds the history file's name from the text alone: 16 uppercase hex digits and ".json", 21
// characters, so 32 bytes are enough.
std::string hash_name(const std::string& body) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llX.json",
                  (unsigned long long)capture_fnv1a64(CAPTURE_FNV_INIT, (const u8*)body.data(), body.size()));
    return name;
}

TEST(CaptureProgram, TheDefaultGamesOverlayIsCapturedFromItsDisc) {
    const std::string disc = build_path("demo/corvane-demo.cue"), overlay = build_path("demo/files/OVL.BIN");
    if (!fs::exists(disc) || !fs::exists(k_runner) || !fs::exists(k_bios)) GTEST_SKIP() << "the build has no default game";
    const std::string dir = test_temp_dir("capture-demo"), capture = dir + "/overlay_captures.json";
    const ProgramRun r = run_with_capture(disc, capture, "150000000");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The program's own report shows that the overlay was loaded, so a wrong capture below is not
    // the result of a failed read.
    EXPECT_NE(r.out.find("demo: overlay 2048 bytes\n"), std::string::npos) << r.out;

    const std::string code = read_text(overlay);
    ASSERT_EQ(code.size(), 2048u);
    // Indexing with [0] raises an error in Python when no record starts at the overlay's address,
    // so a missing record makes the query fail instead of passing unnoticed.
    const std::string pick = "[x for x in r if x['load_addr'] == '0x80080000'][0]";
    const JsonQuery q = json_query(capture, {"all(x['schema'] == 'corvane overlay capture v3' for x in r)",
                                             "__import__('base64').b64decode(" + pick + "['bytes_b64'])[:2048] == open('" +
                                                 overlay + "', 'rb').read()",
                                             "'0x80080000' in " + pick + "['executed_pcs']",
                                             "len(" + pick + "['executed_pcs']) > 40",
                                             pick + "['dispatch_entry_pcs'][0]",
                                             pick + "['dispatch_entry_segments']['kseg0'][0]"});
    ASSERT_TRUE(q.valid) << q.error << read_text(capture).substr(0, 400);
    EXPECT_EQ(q.values, (std::vector<std::string>{"true", "true", "true", "true", "0x80080000", "0x80080000"}));
    const std::string body = read_text(capture);
    EXPECT_EQ(read_text(capture + ".d/" + hash_name(body)), body) << "the history holds the same file under its hash";
}

// Two blobs, each one whole sector: v0 := value, return.
std::string blob(u32 value) {
    std::string b(2048, '\0');
    // value must fit in 16 bits, or it would spill into the instruction's other fields. The words
    // are ori v0, zero, value, then jr ra, then a nop for the delay slot. For 0x1111 the first
    // word is 0x34021111, stored little-endian as 11 11 02 34, which is how the expected addendum
    // output below begins.
    const u32 words[3] = {0x34020000u | value, 0x03E00008u, 0};
    std::memcpy(b.data(), words, sizeof words);
    return b;
}

TEST(CaptureProgram, AnOverlayReadOverExecutedCodeIsPreservedFirst) {
    const std::string exe = build_path("guest/tests/bios/discs/overlays.exe"), mkdisc = build_path("tools/mkdisc/mkdisc");
    if (!fs::exists(exe) || !fs::exists(mkdisc) || !fs::exists(k_runner) || !fs::exists(k_bios))
        GTEST_SKIP() << "the build has no BIOS disc fixtures";
    const std::string dir = test_temp_dir("capture-overlays");
    fs::create_directories(dir + "/disc");
    fs::copy_file(exe, dir + "/disc/OVERLAYS.EXE");
    // SYSTEM.CNF names the program to boot, so its BOOT line has to match the file name copied
    // above.
    std::ofstream(dir + "/disc/SYSTEM.CNF") << "BOOT = cdrom:\\OVERLAYS.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    std::ofstream(dir + "/disc/BLOB1.BIN", std::ios::binary) << blob(0x1111);
    std::ofstream(dir + "/disc/BLOB2.BIN", std::ios::binary) << blob(0x2222);
    // The disc image is made from the folder's contents, so the four files must be in place before
    // this.
    const ProgramRun made = run_program(mkdisc, {dir + "/disc", dir + "/disc.cue"}, {}, dir);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // The captures get a folder apart from the disc files, so that the count at the end sees
    // nothing else.
    const std::string capture = dir + "/out/overlay_captures.json";
    fs::create_directories(dir + "/out");
    const ProgramRun r = run_with_capture(dir + "/disc.cue", capture, "300000000");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The different return values show that both blobs really ran, the second from the memory the
    // first had occupied.
    EXPECT_NE(r.out.find("cdrom:\\BLOB1.BIN;1: 2048 bytes, returned 1111\ncdrom:\\BLOB2.BIN;1: 2048 bytes, returned 2222\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("stop=exit code=0 "), std::string::npos) << r.out;

    // The addendum: the outgoing first blob, then the shutdown capture with
    // the second; every line is JSON of its own.
    const std::string addendum = dir + "/out/overlay_captures.addendum.jsonl";
    // Prints one line per addendum entry: the reason, the blob's three instruction words in hex
    // and its first three executed addresses, or "-" when the entry has no record at 0x80140000.
    // The [:-1] drops the empty piece after the final line break.
    const ProgramRun lines = run_program(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, base64\n"
         "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
         "    a = json.loads(line)\n"
         "    blob = [c for c in a['captures'] if c['load_addr'] == '0x80140000']\n"
         "    first = base64.b64decode(blob[0]['bytes_b64'])[:12].hex() if blob else '-'\n"
         "    print(a['reason'], first, blob[0]['executed_pcs'][:3] if blob else '-')\n",
         addendum},
        {"PATH=/usr/bin:/bin"}, "");
    ASSERT_EQ(lines.exit_code, 0) << lines.err << read_text(addendum).substr(0, 300);
    // The first line must hold 1111 although RAM held 2222 by the end, which proves that the bytes
    // were taken before the transfer. The third address is the delay slot, which runs along with
    // the return.
    EXPECT_EQ(lines.out,
              "preserve-outgoing 111102340800e00300000000 ['0x80140000', '0x80140004', '0x80140008']\n"
              "shutdown-or-manual 222202340800e00300000000 ['0x80140000', '0x80140004', '0x80140008']\n");
    // The latest file is the shutdown capture, filed under its own hash like the earlier one.
    const std::string body = read_text(capture);
    EXPECT_EQ(read_text(capture + ".d/" + hash_name(body)), body);
    size_t files = 0;
    // The ".d" history folder is not a regular file and adds 0.
    for (const auto& e : fs::directory_iterator(dir + "/out")) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "the latest file and the addendum, no temporary file";
}

}  // namespace
