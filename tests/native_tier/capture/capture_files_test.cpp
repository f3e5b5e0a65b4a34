// One capture write: the records of the page windows (runs, guard words,
// the word lists), the content-addressed history, the latest file by
// sequence and the durable history's addendum lines.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/bus/code_validity.h"
#include "native_tier/capture/capture_files.h"
#include "tests/native_tier/capture/capture_test_util.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace capture_test;

// Drives capture_write_files with hand-made bitmaps and RAM and checks what reaches the disk. A
// test marks pages, executed words and entries in an Inputs, calls write, then reads the result
// back as text or through a Python query. The returned hash ties the outputs together: it is the
// FNV-1a of the latest file's text, it names the history file, and it decides whether the addendum
// gains a line. The fixture sets overlay_region_floor and starts the store before each test,
// because both are state outside the Inputs.
constexpr u32 RAM = 0x200000;
constexpr u32 PAGE_WORDS = 16;   // 512 pages: 2 MiB
constexpr u32 MAP_WORDS = INTERP_EXEC_WORD_COUNT;

// Inputs of a write, owned by the test.
struct Inputs {
    // One bit per 4 KiB page, 32 pages to a word.
    std::vector<u32> pages = std::vector<u32>(PAGE_WORDS);
    // One bit per 4-byte RAM word; segments holds three such maps back to back, picked by the
    // EXEC_SEGMENT_ value.
    std::vector<u32> entry = std::vector<u32>(MAP_WORDS), segments = std::vector<u32>(3 * MAP_WORDS),
                     executed = std::vector<u32>(MAP_WORDS);
    std::vector<u8> ram = std::vector<u8>(RAM);

    // Page 0x30 (48) becomes bit 16 of word 1.
    void page(u32 p) { pages[p >> 5] |= 1u << (p & 31); }
    // end is exclusive: 0x30, 0x32 marks pages 0x30 and 0x31.
    void pages_from(u32 first, u32 end) {
        for (u32 p = first; p < end; ++p) page(p);
    }
    // o is a byte offset into RAM: o >> 2 is the word number, and 32 words share a map element.
    // 0x30004 lands in element 0x600, bit 1.
    void exec(u32 o) { executed[o >> 7] |= 1u << ((o >> 2) & 31); }
    // Sets the same bit in the combined entry map and in the segment's own map, as the writer
    // takes both. It leaves executed alone, so a word can be an entry without counting as
    // executed.
    void enter(u32 o, u32 segment) {
        entry[o >> 7] |= 1u << ((o >> 2) & 31);
        segments[segment * MAP_WORDS + (o >> 7)] |= 1u << ((o >> 2) & 31);
    }
    // Returns the content hash, where the tests take 0 for a failed write. A higher sequence is a
    // newer capture.
    u64 write(const char* reason, u64 sequence) const {
        return capture_write_files(PAGE_WORDS, pages.data(), entry.data(), segments.data(), executed.data(), ram.data(),
                                   reason, sequence);
    }
};

// The history folder is the latest path plus ".d". k = 0 gives the plain hash name, k = 1 the "-1"
// name used when the plain one is taken by other content.
std::string hash_path(const std::string& latest, u64 hash, int k = 0) {
    char name[64];
    if (k) std::snprintf(name, sizeof name, "/%016llX-%d.json", (unsigned long long)hash, k);
    else std::snprintf(name, sizeof name, "/%016llX.json", (unsigned long long)hash);
    return latest + ".d" + name;
}

u64 fnv_of(const std::string& text) { return capture_fnv1a64(CAPTURE_FNV_INIT, (const u8*)text.data(), text.size()); }

class CaptureFiles : public CaptureTest {
  protected:
    u32 saved_floor = 0;
    void SetUp() override {
        CaptureTest::SetUp();
        // Saved before the override so that TearDown can put the global back for later tests;
        // 0x80000 is the boundary the split case below relies on.
        saved_floor = overlay_region_floor;
        overlay_region_floor = 0x80000;
        start();
    }
    void TearDown() override {
        overlay_region_floor = saved_floor;
        CaptureTest::TearDown();
    }
};

TEST_F(CaptureFiles, NoMarkedPageIsAnEmptyListFiledLikeAnyOther) {
    Inputs in;
    in.exec(0x30000);   // executed, but its page is not marked
    const u64 hash = in.write("shutdown-or-manual", 1);
    ASSERT_NE(hash, 0u);
    EXPECT_EQ(read_text(latest), "[\n\n]\n");
    EXPECT_EQ(hash, fnv_of("[\n\n]\n"));
    EXPECT_EQ(read_text(hash_path(latest, hash)), "[\n\n]\n");
    // The two entries are the latest file and its ".d" folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2) << "no temporary file is left";
}

TEST_F(CaptureFiles, RunsOfMarkedPagesBecomeRecordsWithAGuardWord) {
    struct Case {
        const char* what;
        u32 first, end;            // marked pages
        std::vector<u32> exec;     // executed words
        const char* records;       // "load_addr size guard" per record
    };
    // Two pages are 8192 bytes, and the guard word after them makes 8196; at the end of RAM no
    // word follows, so the guard is 0. The 64 KiB split falls on the address boundary 0x10000, not
    // after 64 KiB of run: pages 0xE to 0x11 are only 16 KiB. Each half needs an executed word of
    // its own to become a record, and a word executed in the guard alone is enough.
    const Case cases[] = {
        {"a run inside RAM", 0x30, 0x32, {0x30000}, "0x80030000 8196 4"},
        {"a run reaching the end of RAM", 0x1FE, 0x200, {0x1FE000}, "0x801FE000 8192 0"},
        {"split at 64 KiB", 0xE, 0x12, {0xE000, 0x11000}, "0x8000E000 8196 4|0x80010000 8196 4"},
        {"split at the overlay region floor", 0x7F, 0x81, {0x7F000, 0x80000}, "0x8007F000 4100 4|0x80080000 4100 4"},
        {"a run with neither bit", 0x40, 0x42, {}, ""},
        {"only the guard word executed", 0x50, 0x51, {0x51000}, "0x80050000 4100 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Inputs in;
        in.pages_from(c.first, c.end);
        for (u32 o : c.exec) in.exec(o);
        ASSERT_NE(in.write("autocap", 1), 0u);
        // With no record the join gives an empty string, which is what the "neither bit" case
        // expects.
        const JsonQuery q =
            json_query(latest, {"'|'.join('%s %d %d' % (x['load_addr'], x['size'], x['guard_bytes']) for x in r)"});
        ASSERT_TRUE(q.valid) << q.error;
        EXPECT_EQ(q.values.at(0), c.records);
        // Each case writes sequence 1 again, so the store starts afresh in between.
        capture_store_reset();
        start();
    }
}

TEST_F(CaptureFiles, ARecordListsItsBytesAndWordsByKind) {
    Inputs in;
    in.page(0x30);
    // 4100 bytes cover the page and its guard word. The pattern runs through all 256 byte values,
    // so shifted or cut data shows up.
    for (u32 i = 0; i < 4100; ++i) in.ram[0x30000 + i] = (u8)(i * 13 + 1);
    in.exec(0x30000);
    in.exec(0x30004);
    in.exec(0x31000);   // the guard word
    // One entry per segment. The words at 0x30008 and 0x30FFC are not marked executed, which shows
    // that the entry lists do not depend on the executed one.
    in.enter(0x30000, EXEC_SEGMENT_KSEG0);
    in.enter(0x30008, EXEC_SEGMENT_KSEG1);
    in.enter(0x30FFC, EXEC_SEGMENT_KUSEG);
    ASSERT_NE(in.write("autocap", 1), 0u);
    {
        // The length is passed because the pattern contains zero bytes.
        const std::string bytes((const char*)in.ram.data() + 0x30000, 4100);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // Python opens the file.
        std::ofstream(dir + "/bytes.bin", std::ios::binary) << bytes;
    }
    const JsonQuery q = json_query(latest, {"len(r)", "r[0]['schema']", "r[0]['executed_pcs']", "r[0]['dispatch_entry_pcs']",
                                            "r[0]['dispatch_entry_segments']", "r[0]['function_entry_pcs']", "r[0]['seeds']",
                                            "__import__('base64').b64decode(r[0]['bytes_b64']) == open('" + dir +
                                                "/bytes.bin', 'rb').read()"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "1");
    EXPECT_EQ(q.values[1], "corvane overlay capture v3");
    EXPECT_EQ(q.values[2], "[\"0x80030000\",\"0x80030004\",\"0x80031000\"]");
    // The plain entry list gives KSEG0 addresses whatever the segment; the segment lists below
    // give the address as entered, so offset 0x30008 is 0x80030008 here and 0xA0030008 there.
    EXPECT_EQ(q.values[3], "[\"0x80030000\",\"0x80030008\",\"0x80030FFC\"]");
    EXPECT_EQ(q.values[4], "{\"kuseg\":[\"0x00030FFC\"],\"kseg0\":[\"0x80030000\"],\"kseg1\":[\"0xA0030008\"]}");
    EXPECT_EQ(q.values[5], "[]");
    EXPECT_EQ(q.values[6], q.values[3]);
    EXPECT_EQ(q.values[7], "true");
    // The text itself, line by line as the format has it.
    const std::string text = read_text(latest);
    const std::string head =
        "[\n  {\n    \"schema\": \"corvane overlay capture v3\",\n    \"load_addr\": \"0x80030000\",\n    \"size\": 4100,\n"
        "    \"guard_bytes\": 4,\n    \"bytes_b64\": \"";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\",\n    \"executed_pcs\": [\"0x80030000\", \"0x80030004\", \"0x80031000\"],\n    "
                        "\"dispatch_entry_pcs\": ["),
              std::string::npos);
    EXPECT_NE(text.find("    \"dispatch_entry_segments\": {\"kuseg\": [\"0x00030FFC\"], \"kseg0\": [\"0x80030000\"], "
                        "\"kseg1\": [\"0xA0030008\"]},\n    \"function_entry_pcs\": [],\n    \"seeds\": ["),
              std::string::npos);
    // The last 8 characters close the seeds list, the record and the array.
    EXPECT_EQ(text.substr(text.size() - 8), "]\n  }\n]\n");
}

TEST_F(CaptureFiles, HistoryIsFiledByContentHash) {
    Inputs a;
    a.page(0x30);
    a.exec(0x30000);
    const u64 h1 = a.write("autocap", 1);
    ASSERT_NE(h1, 0u);
    EXPECT_EQ(h1, fnv_of(read_text(latest)));
    // A higher sequence with equal content gives the same hash, as the sequence is not part of the
    // text.
    EXPECT_EQ(a.write("autocap", 2), h1);
    EXPECT_EQ(std::distance(fs::directory_iterator(latest + ".d"), fs::directory_iterator{}), 1)
        << "the same content shares one history file";

    // Another file already under the hash name: the capture goes to "-1".
    Inputs b = a;
    b.ram[0x30000] = 0x77;
    // A first write is needed to learn b's text, and from it the name that the foreign file must
    // occupy.
    const std::string body_b = [&] {
        b.write("autocap", 3);
        return read_text(latest);
    }();
    const u64 h2 = fnv_of(body_b);
    fs::remove(hash_path(latest, h2));
    std::ofstream(hash_path(latest, h2)) << "someone else's file";
    // The returned hash stays that of the content even though the file goes under the "-1" name.
    EXPECT_EQ(b.write("autocap", 4), h2);
    EXPECT_EQ(read_text(hash_path(latest, h2)), "someone else's file");
    EXPECT_EQ(read_text(hash_path(latest, h2, 1)), body_b);
    // This write meets the foreign file first, then finds its own content under "-1" and stops
    // there.
    EXPECT_EQ(b.write("autocap", 5), h2);
    EXPECT_FALSE(fs::exists(hash_path(latest, h2, 2))) << "the numbered file holds the same content";
}

TEST_F(CaptureFiles, AnOlderSequenceNeverReplacesTheLatestFile) {
    Inputs newer, older;
    newer.page(0x30);
    newer.exec(0x30000);
    older.page(0x40);
    older.exec(0x40000);
    const u64 hn = newer.write("autocap", 7);
    const std::string newer_body = read_text(latest);
    // Written second but numbered lower: the sequence decides which capture is the latest, not the
    // order of the calls.
    const u64 ho = older.write("preserve-outgoing", 6);
    ASSERT_NE(ho, 0u);
    EXPECT_EQ(read_text(latest), newer_body);
    EXPECT_TRUE(fs::exists(hash_path(latest, ho))) << "still filed in the history";
    EXPECT_TRUE(fs::exists(hash_path(latest, hn)));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2) << "no temporary file is left";
}

// Every line of the addendum parses as JSON on its own.
void expect_json_lines(const std::string& path, size_t lines) {
    // The text must end in a line break, which leaves an empty last element after the split. A
    // failed assert or a line that does not parse ends Python with a nonzero code.
    const ProgramRun r = run_program("/usr/bin/python3",
                                     {"-c",
                                      "import json, sys\n"
                                      "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
                                      "assert lines[-1] == ''\n"
                                      "print(len([json.loads(l) for l in lines[:-1]]))\n",
                                      path},
                                     {"PATH=/usr/bin:/bin"}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(lines) + "\n");
}

TEST_F(CaptureFiles, DurableHistoryAppendsOneLinePerNewCapture) {
    const std::string addendum = dir + "/overlay_captures.addendum.jsonl";
    testing::internal::CaptureStdout();
    // The game name is made fit for use in names: the space and the "!" each turn into "_".
    capture_configure_history(true, nullptr, "Corvane Demo!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: durable overlay capture history enabled (" + addendum + ")\n");
    Inputs a;
    a.page(0x30);
    a.exec(0x30000);
    // A null reason is recorded as "snapshot".
    const u64 h = a.write(nullptr, 1);
    EXPECT_EQ(a.write("autocap", 2), h);
    std::string text = read_text(addendum);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "the same hash twice appends one line\n" << text;
    // rfind from position 0 tests that the text starts with this.
    EXPECT_EQ(text.rfind("{\"schema\":\"corvane overlay capture addendum v1\",\"game\":\"Corvane_Demo_\",\"session\":\"", 0), 0u)
        << text;
    EXPECT_NE(text.find("\",\"sequence\":1,\"reason\":\"snapshot\",\"fnv64\":\""), std::string::npos) << text;
    EXPECT_NE(text.find(",\"captures\":[{\"schema\":\"corvane overlay capture v3\",\"load_addr\":\"0x80030000\",\"size\":4100,"),
              std::string::npos)
        << text.substr(0, 300);

    // A last line without its line break gets one before the next line.
    std::ofstream(addendum, std::ios::app) << "{\"note\":1}";
    // One more executed word changes the text and so the hash; without it no line would be added.
    Inputs b = a;
    b.exec(0x30004);
    ASSERT_NE(b.write("autocap", 3), 0u);
    text = read_text(addendum);
    EXPECT_NE(text.find("\n{\"note\":1}\n{\"schema\":\"corvane overlay capture addendum v1\""), std::string::npos) << text;
    // The first capture, the hand-written note and the second capture.
    expect_json_lines(addendum, 3);

    // With an immutable folder: a snapshot copy, named in a v2 line.
    const std::string keep = dir + "/keep \"q\"";
    fs::create_directories(keep);
    capture_configure_history(true, keep.c_str(), "demo");
    Inputs c = b;
    c.exec(0x30008);
    const u64 hc = c.write("preserve-outgoing", 4);
    ASSERT_NE(hc, 0u);
    text = read_text(addendum);
    const size_t v2 = text.find("{\"schema\":\"corvane overlay capture addendum v2\",\"game\":\"demo\"");
    ASSERT_NE(v2, std::string::npos) << text;
    // The write was given sequence 4, yet the line says 1: the addendum's number is not the
    // write's, and it starts over once the history is configured again.
    EXPECT_NE(text.find("\"sequence\":1,\"reason\":\"preserve-outgoing\"", v2), std::string::npos) << text.substr(v2);
    EXPECT_NE(text.find(",\"snapshot\":\"" + dir + "/keep \\\"q\\\"/demo_", v2), std::string::npos) << text.substr(v2);
    size_t snapshots = 0;
    for (const auto& e : fs::directory_iterator(keep)) {
        ++snapshots;
        EXPECT_EQ(read_text(e.path().string()), read_text(hash_path(latest, hc)));
    }
    // The count also catches an empty folder, for which the loop would compare nothing.
    EXPECT_EQ(snapshots, 1u);
    expect_json_lines(addendum, 4);
}

}  // namespace
