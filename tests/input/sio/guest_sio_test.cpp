// The pads-and-card guest fixture, run bare by exe_runner with a pad
// script and a card folder: what the guest read through SIO0, and what
// the card file holds afterwards. Also exe_runner's pad-script errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "input/cards/memcard.h"
#include "tests/input/sio_test_util.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// RESULTS is an offset into the RAM dump where the guest stores one 32-bit word per answer, and
// DONE ends the list. Answers stay below 0x200, so none can be mistaken for the end mark.
constexpr u32 RESULTS = 0x180000, DONE = 0xD0D0D0D0;
// The two bytes of the sector number, 01 and 55, differ and are not zero, so swapped or lost
// address bytes show up. The sector starts at 0x155 * 128 = 43648 in the card file.
constexpr u32 SECTOR = 0x155;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
std::string runner() { return binary("tools/exe_runner/exe_runner"); }
std::string fixture() { return binary("guest/tests/sio_pad_card.exe"); }

// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// runner is started.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class GuestSio : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        if (!fs::exists(fixture()) || !fs::exists(runner())) GTEST_SKIP() << "fixtures not built (no cross compiler)";
        dir = sio_temp_dir("guest");
    }
};

// One word per answered byte: the byte, | 0x100 when acknowledged.
std::vector<u32> words(const std::string& answers) {
    std::vector<u32> out;
    size_t pos = 0;
    while (pos < answers.size()) {
        const size_t end = std::min(answers.find(' ', pos), answers.size());
        const std::string tok = answers.substr(pos, end - pos);
        out.push_back((u32)std::stoul(tok.substr(0, 2), nullptr, 16) | (tok.size() > 2 ? 0x100 : 0));
        pos = end + 1;
    }
    return out;
}

TEST_F(GuestSio, PadsAndCardThroughTheBareProtocol) {
    // One line per frame, with names separated by blanks or commas and # starting a comment. The
    // answers below follow these three lines.
    write_text(dir + "/pad.txt", "cross\nstart, up\ncircle l1 right  # frame 2\n");
    const std::string ram = dir + "/ram.bin", cards = dir + "/cards";
    const ProgramRun r = run_program(runner(),
                                     {"--exe", fixture(), "--until-loop", "--max-cycles", "20000000", "--dump-ram", ram,
                                      "--pad1", dir + "/pad.txt", "--memcard-dir", cards},
                                     {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(r.out.rfind("stop=loop", 0), 0u) << r.out;

    const std::vector<u8> bytes = read_file_bytes(ram);
    ASSERT_EQ(bytes.size(), 0x200000u);
    std::vector<u32> got;
    for (size_t off = RESULTS; off + 4 <= bytes.size(); off += 4) {
        // The dump is little endian. The top byte is cast before the shift, because a byte of 0x80
        // or more shifted by 24 would not fit a signed int.
        const u32 w = bytes[off] | bytes[off + 1] << 8 | bytes[off + 2] << 16 | (u32)bytes[off + 3] << 24;
        if (w == DONE) break;
        got.push_back(w);
    }

    // After 5A come the low and the high button byte, active low. Start (0x08) and up (0x10) turn
    // FF into E7; in frame 2 right gives DF, and l1 (0x04) with circle (0x20) gives DB. The last
    // byte of an exchange has no plus, since no acknowledge follows it.
    std::string want_text =
        "FF+ 41+ 5A+ FF+ BF "                       // frame 0, digital: cross
        "FF+ 41+ 5A+ E7+ FF "                       // frame 1: start and up
        "FF+ 41+ 5A+ E7+ FF "                       // into configuration mode
        "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00 "       // analog, locked
        "FF+ F3+ 5A+ 00+ 00+ 00+ 00+ 00+ 00 "       // out of configuration mode
        "FF+ 73+ 5A+ DF+ DB+ 80+ 80+ 80+ 80 "       // frame 2, analog: circle, l1, right
        "FF FF "                                    // port 2: no pad
        "FF+ 08+ 5A+ 5D+ 00+ 01+ 55+";              // write: FLAG 0x08, then the sector number
    // Address bytes are echoed one byte late, so 55 already answers the first data byte. That
    // leaves 127 zeros for the other data bytes, and the 00 on the next line answers the checksum.
    for (int i = 1; i < 128; ++i) want_text += " 00+";
    want_text += " 00+ 5C+ 5D+ 47 FF+ 00+ 5A+ 5D+ 00+ 00+ 5C+ 5D+ 01+ 55+";   // good; read: FLAG now 0x00
    // The checksum is the XOR of both sector bytes and all data bytes, so it starts at 01 ^ 55 =
    // 54.
    u8 checksum = (u8)(SECTOR >> 8) ^ (u8)SECTOR;
    std::vector<u8> data(128);
    for (int i = 0; i < 128; ++i) {
        // The pattern runs 31, 38, 3F and so on and wraps at a byte: index 29 is FC and index 30
        // is 03. It has to equal what the guest program writes.
        data[i] = (u8)(0x31 + 7 * i);
        checksum ^= data[i];
        char b[8];
        std::snprintf(b, sizeof b, " %02X+", data[i]);
        want_text += b;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, " %02X+ 47", checksum);
    want_text += tail;
    std::vector<u32> want = words(want_text);
    want.push_back(0);   // the fixture's own comparison: no data byte differs
    want.push_back(0);   // and the checksums agree
    // Fatal on purpose: the loop below indexes both lists by the same number.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "answer " << i;

    const std::vector<u8> card = read_file_bytes(cards + "/card1.mcd");
    ASSERT_EQ(card.size(), MEMCARD_SIZE);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), card.begin() + SECTOR * 128)) << "the sector is on disk";
    // A newly formatted card with just this sector added must equal the file byte for byte, so a
    // stray write anywhere else is caught.
    std::vector<u8> fresh(MEMCARD_SIZE);
    format_memory_card(fresh.data());
    std::copy(data.begin(), data.end(), fresh.begin() + SECTOR * 128);
    EXPECT_TRUE(card == fresh) << "nothing else changed";
    EXPECT_EQ(read_file_bytes(cards + "/card2.mcd").size(), MEMCARD_SIZE);
}

TEST_F(GuestSio, PadScriptErrors) {
    // The first line is valid and the second starts with a valid name, so the message has to give
    // the right line number and the one bad word.
    write_text(dir + "/bad.txt", "cross\ncross, jump\n");
    ProgramRun r = run_program(runner(), {"--exe", fixture(), "--pad1", dir + "/bad.txt"}, {}, dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("bad.txt:2: unknown button 'jump'"), std::string::npos) << r.err;
    r = run_program(runner(), {"--exe", fixture(), "--pad1", dir + "/missing.txt"}, {}, dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("missing.txt: cannot be read"), std::string::npos) << r.err;
    r = run_program(runner(), {"--exe", fixture(), "--pad1"}, {}, dir);
    EXPECT_EQ(r.exit_code, 2) << "missing value";
}

}  // namespace
