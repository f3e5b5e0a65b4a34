// A state written by exe_runner when its run stops: the Python reader
// (struct and zlib only) lists its chunks in the machine's order and
// inflates each, chunks 2 and 8 are the run's RAM and VRAM dumps byte for
// byte, and a run that loads it and goes on ends exactly as one
// uninterrupted run: same RAM, VRAM and cycle counter.
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

#include "machine/machine.h"
#include "tests/savestate/savestate_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Runs exe_runner as a child process on one guest program and judges it by its exit code, output
// and the files it leaves. The first test saves a state at one million cycles and has the Python
// reader list, extract and refuse it; the second splits a three-million-cycle run in two at such a
// state and compares the end with an unbroken run. Runs share nothing but files in the temporary
// folder, so the saving run must finish before a reader or a loading run starts.
std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
const char k_python[] = "/usr/bin/python3";

std::string cycles_of(const std::string& out) {
    // The marker is eight characters long, so for " cycles=3000000 " the text from at + 8 to the
    // next space is "3000000". A missing marker gives an empty string.
    const size_t at = out.find(" cycles=");
    return at == std::string::npos ? "" : out.substr(at + 8, out.find(' ', at + 8) - at - 8);
}

class ExeRunnerState : public testing::Test {
  protected:
    void SetUp() override {
        runner_ = binary("tools/exe_runner/exe_runner");
        exe_ = binary("guest/tests/vblank_wait.exe");
        // A skip in SetUp keeps the test body from running, so nothing there needs to check for
        // the two files again.
        if (!fs::exists(runner_) || !fs::exists(exe_)) GTEST_SKIP() << "exe_runner or the guest fixtures are not built";
        dir_ = test_temp_dir("savestate-exe-runner");
    }
    ProgramRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--exe", exe_});
        return run_program(runner_, args, {}, dir_);
    }
    std::string runner_, exe_, dir_;
};

TEST_F(ExeRunnerState, ThePythonReaderListsTheChunksAndTheyMatchTheDumps) {
    if (!fs::exists(k_python)) GTEST_SKIP() << "python3 is not installed";
    // State and dumps are written by the same run at the same stop, which is what allows a
    // byte-for-byte comparison below.
    const ProgramRun stop = run({"--max-cycles", "1000000", "--save-state", dir_ + "/s.pst", "--dump-ram",
                                 dir_ + "/ram.bin", "--dump-vram", dir_ + "/vram.bin"});
    ASSERT_EQ(stop.exit_code, 0) << stop.out << stop.err;
    const std::string reader = test_source_path("tools/savestate_reader/read_state.py");
    const ProgramRun list = run_program(k_python, {reader, dir_ + "/s.pst"}, {}, dir_);
    ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
    std::istringstream lines(list.out);
    std::string head;
    std::getline(lines, head);
    std::vector<u32> ids;
    // The id begins at column 6 of each line after the heading, and stoul stops at the first
    // character that is no digit.
    for (std::string line; std::getline(lines, line);) ids.push_back((u32)std::stoul(line.substr(6)));
    EXPECT_GE(ids.size(), 18u);
    EXPECT_LE(ids.size(), 21u);
    EXPECT_EQ(head, "version=9 chunks=" + std::to_string(ids.size()) + " bios=00000000 entry=80100000");
    u32 n = 0;
    const MachineChunk* order = machine_state_chunks(&n);
    // Tests for a subsequence: the machine may know chunks the file lacks, and those are passed
    // over. With order 1, 2, 3, 4 the ids 1, 3 move at to 2, the full count; the ids 3, 1 leave it
    // at 1, because 1 is not met again after 3.
    size_t at = 0;
    for (u32 i = 0; i < n && at < ids.size(); ++i)
        if (order[i].id == ids[at]) ++at;
    EXPECT_EQ(at, ids.size()) << "the chunks follow the machine's order:\n" << list.out;

    for (const char* c : {"2", "8"}) {
        const std::string out = dir_ + "/chunk" + c;
        const ProgramRun x = run_program(k_python, {reader, dir_ + "/s.pst", "--extract", c, out}, {}, dir_);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        EXPECT_EQ(read_file(out), read_file(dir_ + (c[0] == '2' ? "/ram.bin" : "/vram.bin"))) << "chunk " << c;
    }
    // A cut file is refused.
    std::vector<u8> cut = read_file(dir_ + "/s.pst");
    // The start of the file stays intact, so the reader has to notice the missing end rather than
    // a bad header.
    cut.resize(cut.size() - 10);
    write_file(dir_ + "/cut.pst", cut);
    EXPECT_EQ(run_program(k_python, {reader, dir_ + "/cut.pst"}, {}, dir_).exit_code, 1);
}

TEST_F(ExeRunnerState, ALoadedRunEndsAsTheUninterruptedOne) {
    const ProgramRun whole = run({"--max-cycles", "3000000", "--dump-ram", dir_ + "/ram_a", "--dump-vram", dir_ + "/vram_a"});
    ASSERT_EQ(whole.exit_code, 0) << whole.out << whole.err;
    const ProgramRun first = run({"--max-cycles", "1000000", "--save-state", dir_ + "/half.pst"});
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    // The limit is a total, not an addition: the state brings its cycle counter of about one
    // million along, so this run covers only the remaining two million or so.
    const ProgramRun rest = run({"--max-cycles", "3000000", "--load-state", dir_ + "/half.pst", "--dump-ram",
                                 dir_ + "/ram_b", "--dump-vram", dir_ + "/vram_b"});
    ASSERT_EQ(rest.exit_code, 0) << rest.out << rest.err;
    // Two missing counters would both be empty strings and compare equal, so the text is checked
    // first.
    EXPECT_FALSE(cycles_of(whole.out).empty()) << whole.out;
    EXPECT_EQ(cycles_of(rest.out), cycles_of(whole.out)) << whole.out << rest.out;
    EXPECT_EQ(read_file(dir_ + "/ram_b"), read_file(dir_ + "/ram_a"));
    EXPECT_EQ(read_file(dir_ + "/vram_b"), read_file(dir_ + "/vram_a"));

    // A state that can't be opened must stop the run with its own exit code and a message naming
    // the path, not start the guest from power-on.
    const ProgramRun bad = run({"--max-cycles", "3000000", "--load-state", dir_ + "/none.pst"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("exe_runner: " + dir_ + "/none.pst: cannot load the state"), std::string::npos) << bad.err;
}

}  // namespace
