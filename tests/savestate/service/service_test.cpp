// The slot service at the safe point: which PC a save resumes at, the
// deferral and its 2 s limit on a fake clock, queued requests, loads that
// restart the guest (a longjmp stands in for the scheduler's restart) or
// put the machine back, the slot names and the one-time move of older files.
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/bus/memory.h"
#include "gpu/commands/gpu.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"
#include "savestate/savestate_host.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"
#include "tests/savestate/savestate_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// Both values go into each state captured here and into configure(), so the files a test builds by
// hand match the service's own settings. ENTRY also shows up in slot names, as 80011540.
constexpr u32 BIOS = 0x1234, ENTRY = 0x80011540;

// Milliseconds, moved only by the tests, so the 2 s limit can be hit to the exact tick without
// sleeping.
u64 s_now = 0;
// Filled by the setjmp in serve() and valid only until that call returns, so a restart may be
// triggered only from inside serve().
std::jmp_buf s_restart;
u32 s_restart_pc = 0;
std::vector<std::string> s_notices;
int s_after_load = 0;

u64 fake_now(void) { return s_now; }
// Stores the PC before jumping, since nothing after the longjmp runs. Control comes back out of
// the setjmp in serve() with the value 1, and the service call that asked for the restart never
// resumes.
[[noreturn]] void fake_restart(u32 pc) {
    s_restart_pc = pc;
    std::longjmp(s_restart, 1);
}
i32 note_result(bool is_load, i32 slot, bool ok) {
    s_notices.push_back(std::string(is_load ? "load " : "save ") + std::to_string(slot) + (ok ? " ok" : " failed"));
    return 0;
}
// Records the refusal in the same list as the results, so a test can check the order of both
// kinds, for example "load 0 refused: ..." beside "save 0 ok".
void note_refused(bool is_load, i32 slot, const char* text) {
    s_notices.push_back(std::string(is_load ? "load " : "save ") + std::to_string(slot) + " refused: " + text);
}
void after_load(void) { ++s_after_load; }

// Drives the service with a fake clock, a fake restart and recording host callbacks. A test calls
// configure(), queues requests, then calls serve() as the safe point. SetUp() leaves configure()
// out because one test needs the unconfigured service.
class Service : public testing::Test {
  protected:
    void SetUp() override {
        state_machine_reset(&ctx_);
        dir_ = test_temp_dir("savestate-service");
        savestate_service_reset();
        const SaveStateServiceSeams seams = {fake_now, fake_restart};
        savestate_service_set_seams(&seams);
        const SaveStateHostOps host = {note_result, note_refused, after_load, nullptr};
        savestate_install_host(&host);
        s_notices.clear();
        s_after_load = 0;
        s_now = 1000;
    }
    // Takes the fakes out again, because the service's state outlives the fixture. A later restart
    // through fake_restart would otherwise jump into a serve() frame that has already returned.
    void TearDown() override {
        savestate_service_set_seams(nullptr);
        savestate_install_host(nullptr);
        savestate_service_reset();
    }
    void configure(i32 disc = 0) {
        savestate_set_disc_token(disc);
        savestate_isolate_by_bios(dir_.c_str(), BIOS, ENTRY, "openbios", 0);
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns a string.
    std::string slot_path(i32 slot, const char* ext = "pst") {
        char p[600];
        EXPECT_TRUE(savestate_slot_path(slot, ext, p, sizeof p));
        return p;
    }
    // Serves at a safe point; true when the guest was restarted.
    bool serve(u32 resume_pc, std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool restarted = false;
        // A direct setjmp comes back as 0 and runs the service; a restart comes back here as 1 and
        // takes the else branch. The flag is written only after the jump, so its value is well
        // defined; a local changed between setjmp and longjmp would not be.
        if (setjmp(s_restart) == 0) savestate_serve_requests(&ctx_, resume_pc);
        else restarted = true;
        // Both captures end on either path, even if the caller wants neither text, because gtest
        // allows just one active capture per stream.
        const std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return restarted;
    }
    // The PC of chunk 1 in the slot file (inflated).
    u32 saved_pc(i32 slot) {
        // Each failure gives 0, which no test expects as a saved PC, so a missing or damaged chunk
        // fails the comparison. Flag 1 marks a compressed payload: the zlib stream starts after 4
        // bytes, and the PC is the little-endian word at byte 128 of the inflated image.
        StateImage img = state_parse(read_file(slot_path(slot)));
        const StateChunk* c = state_find(&img, 1);
        if (!c || c->flags != 1) return 0;
        std::vector<u8> raw(SAVESTATE_CPU_IMAGE_SIZE);
        // In and out value: uncompress reads the buffer's capacity from it and writes back the
        // inflated length. A stream larger than the CPU image returns an error, not an overrun.
        uLongf n = raw.size();
        if (uncompress(raw.data(), &n, c->payload.data() + 4, c->payload.size() - 4) != Z_OK) return 0;
        return le_get_u32(&raw[128]);
    }
    CpuContext ctx_{};
    std::string dir_;
};

TEST_F(Service, RefusesBeforeConfigurationAndOutsideTheSlots) {
    // savestate_service_reset() in SetUp() does not undo a configuration made by an earlier test
    // in the same process, so this case can only run first.
    if (savestate_is_configured()) GTEST_SKIP() << "needs a fresh process (ctest runs each test alone)";
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_request_load_local(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "savestate: not configured\n");
    EXPECT_EQ(s_notices, (std::vector<std::string>{"load 0 refused: Save states are not available yet"}));
    configure();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Slots run from 0 to 11, so 12 and -1 are the nearest values outside on either side. Both are
    // turned down without printing or queueing anything.
    EXPECT_EQ(savestate_request_save(12), 0);
    EXPECT_EQ(savestate_request_load(-1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(savestate_request_pending());
}

TEST_F(Service, ASaveResumesAtTheFirstAcceptablePc) {
    configure();
    ctx_.pc = 0x80000080;            // an exception vector: never a resume PC
    ctx_.gpr[31] = 0x80012344;
    ASSERT_EQ(savestate_request_save_local(0), 1);
    std::string out;
    // The hint 0xBFC00180 and the context's PC 0x80000080 are both exception vectors and are
    // passed over, which leaves the return address in register 31, 0x80012344, as the saved PC.
    EXPECT_FALSE(serve(0xBFC00180, &out));
    EXPECT_EQ(out, "savestate: SAVED slot 0 @ pc=0x80012344 -> " + slot_path(0) + "\n");
    EXPECT_EQ(saved_pc(0), 0x80012344u);
    EXPECT_TRUE(savestate_slot_exists(0));
    std::vector<u32> thumb(THUMB_WIDTH * THUMB_HEIGHT);
    EXPECT_TRUE(savestate_read_thumbnail(0, thumb.data(), THUMB_WIDTH, THUMB_HEIGHT));
    EXPECT_FALSE(fs::exists(slot_path(0, "hdres"))) << "no texture pack, no residency file";
    EXPECT_EQ(s_notices, (std::vector<std::string>{"save 0 ok"}));
    EXPECT_FALSE(savestate_request_pending());

    // No resume PC from the safe point, but the context's own PC will do.
    ctx_.pc = 0x80012000;
    savestate_request_save_local(1);
    serve(0, &out);
    // The three escapes are the UTF-8 bytes of a dash. The space after them matters: a hex escape
    // takes in every hex digit that follows, so a letter from a to f placed there would change the
    // byte.
    EXPECT_EQ(out, "savestate: slot 1 resume_pc was 0 \xE2\x80\x94 using fallback pc=0x80012000\n"
                   "savestate: SAVED slot 1 @ pc=0x80012000 -> " + slot_path(1) + "\n");
}

TEST_F(Service, ASaveWithoutASafePcWaitsTwoSecondsThenFails) {
    configure();
    ctx_.pc = 0x80000080;
    ctx_.gpr[31] = 0x80012344;   // acceptable, but not where the guest stands
    savestate_request_save_local(2);
    savestate_request_load_local(3);
    // The deferral line and the final failure line share this tail, so it is built once and
    // compared behind two different openings.
    const std::string fields = " slot 2 \xE2\x80\x94 no safe resume PC (hint=0x00000000 cpu=0x80000080 compiled=0x00000000 "
                               "last=0x00000000 sticky=0x00000000 ra=0x80012344 safe=1 site=0)\n";
    std::string out;
    serve(0, &out);
    EXPECT_EQ(out, "savestate: deferring" + fields);
    // The first serve was at 1000, so this one is at 2999, 1999 ms later and still inside the
    // limit. The next step reaches 3000, exactly 2000 ms, and the save is given up.
    s_now += 1999;
    serve(0, &out);
    EXPECT_EQ(out, "") << "the deferral line is printed once";
    EXPECT_EQ(savestate_pending_save_slot(), 2);
    EXPECT_EQ(savestate_pending_load_slot(), 3) << "a load waits behind the deferred save";
    s_now += 1;
    std::string err;
    serve(0, &out, &err);
    // Only the first line is compared, because the load of slot 3 runs in the same call and prints
    // after it. The notices are read from the front for the same reason.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "savestate: SAVE FAILED" + fields);
    EXPECT_FALSE(fs::exists(slot_path(2)));
    EXPECT_EQ(s_notices.front(), "save 2 failed");
    EXPECT_FALSE(savestate_request_pending()) << "the load was served after the abandoned save";
}

TEST_F(Service, TwoQueuedSavesWriteTheSecond) {
    configure();
    ctx_.pc = 0x80012000;
    savestate_request_save_local(4);
    savestate_request_save_local(5);
    // There is room for one pending save, so the request for slot 5 replaces the one for slot 4
    // before either is served.
    serve(0x80012000);
    EXPECT_FALSE(fs::exists(slot_path(4)));
    EXPECT_TRUE(fs::exists(slot_path(5)));
}

TEST_F(Service, ALoadRestartsTheGuestAtTheLoadedPc) {
    configure();
    ctx_.pc = 0x80012000;
    savestate_request_save_local(6);
    serve(0x80012000);
    const u8 byte = mem_get_ram()[0x10005];
    // Flipping all eight bits guarantees a different byte, so finding the old value afterwards
    // proves the load restored RAM. The PC is moved to 0x80013000 for the same purpose.
    mem_get_ram()[0x10005] ^= 0xFF;
    ctx_.pc = 0x80013000;
    ASSERT_EQ(savestate_request_load_local(6), 1);
    std::string out, err;
    ASSERT_TRUE(serve(0x80013000, &out, &err));
    EXPECT_EQ(s_restart_pc, 0x80012000u);
    EXPECT_EQ(ctx_.pc, 0x80012000u);
    EXPECT_EQ(mem_get_ram()[0x10005], byte);
    // rfind with position 0 tests for a prefix. The figures after "boot=" are left out of the
    // comparison, and only their labels are looked for.
    EXPECT_EQ(out.rfind("savestate: LOADED slot 6 -> resuming pc=0x80012000 (boot=", 0), 0u) << out;
    EXPECT_NE(out.find(" frontend="), std::string::npos);
    EXPECT_NE(out.find(" poll_total="), std::string::npos);
    EXPECT_EQ(err.rfind("savestate: load_timing ", 0), 0u) << err;
    // The restart never returns to the service, so the hook, the "ok" notice and the clearing of
    // the request must all have happened before it.
    EXPECT_EQ(s_after_load, 1);
    EXPECT_EQ(s_notices.back(), "load 6 ok");
    EXPECT_FALSE(savestate_request_pending());
}

TEST_F(Service, AFailedLoadLeavesTheMachineAsItWas) {
    configure();
    // An empty slot: the reader's line, then the service's.
    ctx_.pc = 0x80013000;
    savestate_request_load_local(7);
    std::string out, err;
    EXPECT_FALSE(serve(0x80013000, &out, &err));
    EXPECT_EQ(err, "boot_state: reject \xE2\x80\x94 missing " + slot_path(7) + "\n");
    EXPECT_EQ(out, "savestate: LOAD FAILED slot 7 " + slot_path(7) + "\n");
    EXPECT_EQ(s_notices, (std::vector<std::string>{"load 7 failed"}));

    // A state whose GPU chunk is refused once RAM was already applied: the
    // backup puts RAM back.
    const std::vector<u8> good = state_capture(&ctx_, BIOS, ENTRY);
    StateImage img = state_parse(good);
    // XOR with a nonzero value makes the file's RAM differ from live RAM at this byte. Without
    // that, the later check would pass even if the backup were never put back.
    state_find(&img, 2)->payload[0x10005] ^= 0x5A;
    std::fill(state_find(&img, 7)->payload.begin(), state_find(&img, 7)->payload.end(), 0xFF);
    write_file(slot_path(8), state_build(img));
    const u8 byte = mem_get_ram()[0x10005];
    savestate_request_load_local(8);
    EXPECT_FALSE(serve(0x80013000, &out, &err));
    EXPECT_EQ(out, "savestate: LOAD FAILED slot 8 " + slot_path(8) + "\n");
    EXPECT_EQ(mem_get_ram()[0x10005], byte) << "RAM of the refused state stayed";
    EXPECT_EQ(ctx_.pc, 0x80013000u);

    // A state that loads but has no PC to resume at.
    CpuContext stopped = ctx_;
    // Changes a copy, so the file holds the vector 0x80000080 while the live context keeps
    // 0x80013000. The final check can then tell the restored backup from the loaded state.
    stopped.pc = 0x80000080;
    write_file(slot_path(9), state_capture(&stopped, BIOS, ENTRY));
    savestate_request_load_local(9);
    EXPECT_FALSE(serve(0x80013000, &out, &err));
    EXPECT_EQ(out, "savestate: LOAD FAILED slot 9 \xE2\x80\x94 resume pc=0x80000080 (null/undispatchable)\n");
    EXPECT_EQ(ctx_.pc, 0x80013000u) << "the backup is back";
}

TEST_F(Service, SlotNamesCarryTheEntryAndTheDisc) {
    configure(2);
    EXPECT_EQ(slot_path(3), dir_ + "/openbios/state_80011540_disc2_slot03.pst");
    EXPECT_EQ(slot_path(11, "thumb"), dir_ + "/openbios/state_80011540_disc2_slot11.thumb");
    char p[600];
    EXPECT_FALSE(savestate_slot_path(12, "pst", p, sizeof p));
    // Slot paths follow the token at once, without configuring again. Token 0 drops the "_disc"
    // part from the name altogether.
    savestate_set_disc_token(0);
    EXPECT_EQ(slot_path(3), dir_ + "/openbios/state_80011540_slot03.pst");
}

TEST_F(Service, OlderSlotFilesMoveIntoTheirBiosFolderOnce) {
    const std::string base = dir_ + "/cards";
    fs::create_directories(base);
    // A header whose word at byte 8 is 0xABCD, the same value as the last argument below, which
    // sends the file to the openbios folder. The three-byte file cannot be identified and goes to
    // the folder of the BIOS named in the call.
    std::vector<u8> builtin(36, 0);
    le_put_u32(&builtin[0], SAVESTATE_MAGIC);
    le_put_u32(&builtin[4], 9);
    le_put_u32(&builtin[8], 0xABCD);
    write_file(base + "/state_80011540_slot00.pst", builtin);
    write_file(base + "/state_1_slot01.pst", {1, 2, 3});             // unreadable header
    write_file(base + "/state_80011540_disc2_slot00.pst", builtin);  // not an older name
    testing::internal::CaptureStdout();
    savestate_isolate_by_bios(base.c_str(), BIOS, ENTRY, "scph1001", 0xABCD);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: savestate BIOS isolate \xE2\x80\x94 migrated 2 legacy .pst (skipped 0) under " + base + "\n");
    EXPECT_TRUE(fs::exists(base + "/openbios/state_80011540_slot00.pst"));
    EXPECT_TRUE(fs::exists(base + "/scph1001/state_1_slot01.pst"));
    EXPECT_TRUE(fs::exists(base + "/state_80011540_disc2_slot00.pst"));
    const std::vector<u8> marker = read_file(base + "/.pst_bios_isolated");
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "corvane-pst-bios-isolated-v1\nmoved=2\nskipped=0\n");
    EXPECT_EQ(savestate_state_folder(), base + "/scph1001");

    // The marker stops a second move.
    write_file(base + "/state_80011540_slot02.pst", builtin);
    testing::internal::CaptureStdout();
    // The trailing slashes must not hide the marker: the folder still counts as done, so slot 2
    // stays where it is.
    savestate_isolate_by_bios((base + "//").c_str(), BIOS, ENTRY, "scph1001", 0xABCD);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::exists(base + "/state_80011540_slot02.pst"));

    // With a disc token, older files in the slot folder are reported.
    write_file(base + "/scph1001/state_2_slot03.pst", {1});
    // Two files are counted: state_1_slot01 from the move above and state_2_slot03 just written.
    // Those in the openbios and base folders are not.
    savestate_set_disc_token(1);
    testing::internal::CaptureStdout();
    savestate_isolate_by_bios(base.c_str(), BIOS, ENTRY, "scph1001", 0xABCD);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: 2 savestate(s) in " + base +
                  "/scph1001 predate per-disc naming and are not listed; nothing in them says which disc they were "
                  "taken on, so rename with the disc token to use one.\n");
    savestate_set_disc_token(0);
}

TEST_F(Service, ThumbnailOfADisabledDisplayIsOpaqueBlack) {
    configure();
    gpu_write_gp1(0x03000001);   // display off
    ASSERT_TRUE(savestate_write_thumbnail(10));
    // Filled with 1 beforehand, so a read that reports success without writing pixels would fail
    // the loop below.
    std::vector<u32> px(THUMB_WIDTH * THUMB_HEIGHT, 1);
    ASSERT_TRUE(savestate_read_thumbnail(10, px.data(), THUMB_WIDTH, THUMB_HEIGHT));
    for (u32 p : px) ASSERT_EQ(p, 0xFF000000u);
    const std::vector<u8> file = read_file(slot_path(10, "thumb"));
    ASSERT_EQ(file.size(), 12u + 4u * THUMB_WIDTH * THUMB_HEIGHT);
    EXPECT_EQ(std::vector<u8>(file.begin(), file.begin() + 12),
              (std::vector<u8>{0x50, 0x53, 0x54, 0x48, 128, 0, 0, 0, 96, 0, 0, 0}));
    // A size other than the stored one is refused, not scaled, and so is a null buffer.
    EXPECT_FALSE(savestate_read_thumbnail(10, px.data(), 64, 48));
    EXPECT_FALSE(savestate_read_thumbnail(10, nullptr, THUMB_WIDTH, THUMB_HEIGHT));
}

}  // namespace
