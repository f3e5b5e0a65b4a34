// The last-run report: escaping and the caps of its lists, the CPU block
// with and without a registered context, the guest memory windows, the
// dispatch-miss ring it quotes, and the native stack scan. Every report is
// read back with Python's json module.
#include "app/crash/crash.h"
#include "app/crash/crash_report.h"
#include "app/diag/trace_rings.h"
#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/exc/scheduler.h"
#include "diag/run_report.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// The reports below are written by the test process itself under a relative name, so its working
// directory has to move and then be put back.
struct ScopedCwd {
    fs::path old = fs::current_path();
    explicit ScopedCwd(const fs::path& p) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(old); }
};

class RunReport : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_temp_dir("run_report");
        cwd_ = std::make_unique<ScopedCwd>(dir_);
        // The pointer is global. Clearing it starts each test without a guest context, and
        // TearDown puts the old value back so that no test leaves it aimed at a dead local.
        saved_ctx_ = trace_cpu_context;
        trace_cpu_context = nullptr;
        crash_install_writers();
    }
    void TearDown() override {
        trace_cpu_context = saved_ctx_;
        // Leaves the folder before it is deleted; otherwise the process would be standing in a
        // directory that no longer exists.
        cwd_.reset();
        fs::remove_all(dir_);
    }
    // Writes a report and evaluates the expressions over it.
    JsonQuery report(const char* reason, const std::vector<std::string>& expressions) {
        // Each call overwrites the same file, so the answers belong to the newest report. The null
        // argument means no fault, and the report then has no signal member.
        crash_write_run_report(reason, nullptr);
        return json_query((fs::path(dir_) / CRASH_REPORT_FILE).string(), expressions);
    }
    fs::path dir_;
    std::unique_ptr<ScopedCwd> cwd_;
    CpuContext* saved_ctx_ = nullptr;
};

}  // namespace

TEST(CrashEscape, ReasonTextBecomesAJsonStringBody) {
    // keep limits the escaped text in bytes, not counting the terminator. blank turns control
    // characters into blanks instead of dropping them.
    struct Case {
        const char* what;
        std::string in;
        size_t keep;
        bool blank;
        std::string want;
    };
    const std::string e_acute = "\xC3\xA9";
    std::string e_acutes;
    for (int i = 0; i < 300; ++i) e_acutes += e_acute;
    std::string half_cut;   // 382 bytes of two-byte characters fit, the 192nd does not
    for (int i = 0; i < 191; ++i) half_cut += e_acute;
    // Two hundred quotes escape to 400 bytes, and 383 bytes hold 191 whole pairs, so one byte
    // stays unused. In the row with invalid bytes, 0xC3 opens a two-byte character but "(" cannot
    // continue it, so only 0xC3 becomes "?" and "(" is kept.
    const Case cases[] = {
        {"quotes and backslashes escaped, controls dropped", "a\"b\\c\nd\te\x01", 383, false, "a\\\"b\\\\cde"},
        {"plain text kept", "dispatch miss", 383, false, "dispatch miss"},
        {"cut at the byte limit", std::string(500, 'x'), 383, false, std::string(383, 'x')},
        {"an escape is never split", std::string(200, '"'), 383, false, [] {
             std::string s;
             for (int i = 0; i < 191; ++i) s += "\\\"";
             return s;
         }()},
        {"a character is never split", e_acutes, 383, false, half_cut},
        {"bytes that are not UTF-8 become ?", "a\xFF" "b\xC3(", 383, false, "a?b?("},
        {"degraded reason: low bytes become blanks", "x\ny\tz w", 637, true, "x y z w"},
        {"empty", "", 383, false, ""},
    };
    for (const Case& c : cases) {
        char out[1024];
        // The buffer is larger than the biggest limit used, 637, so it is keep that cuts the text
        // and not the buffer size.
        const size_t n = crash_escape_text(c.in.c_str(), out, sizeof out, c.keep, c.blank);
        EXPECT_EQ(std::string(out), c.want) << c.what;
        EXPECT_EQ(n, c.want.size()) << c.what;
        EXPECT_LE(n, c.keep) << c.what;
    }
}

TEST_F(RunReport, EscapedReasonAndUnknownReasonReadBackAsJson) {
    JsonQuery q = report("bad \"thing\" at C:\\x\nnext line", {"r['reason']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "bad \"thing\" at C:\\xnext line");
    // A reason made only of dropped characters ends up empty and is reported like a null one.
    for (const char* nothing : {(const char*)nullptr, "\n\t\r"}) {
        q = report(nothing, {"r['reason']"});
        ASSERT_TRUE(q.valid) << q.error;
        EXPECT_EQ(q.values[0], "(unknown)");
    }
    q = report(std::string(2000, '\\').c_str(), {"len(r['reason'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "191") << "383 bytes of escapes hold 191 backslashes";
}

TEST_F(RunReport, MembersInOrderAndExitOrigin) {
    sched_set_exit_origin("sdl_window_close");
    JsonQuery q = report("atexit", {"','.join(r.keys())", "r['exit_origin']", "r['build']", "r['dispatch_tail']",
                                    "r['ce_profile']['cur_frame']", "r['stack_profile']['stride']"});
    ASSERT_TRUE(q.valid) << q.error;
    // Python keeps the members in file order, so this comparison fails on a moved member as well
    // as on a missing or renamed one.
    EXPECT_EQ(q.values[0],
              "reason,exit_origin,autocompile_degraded,autocompile_degraded_reason,build,timestamp,frame,dispatch_depth,"
              "last_func_addr,last_store_pc,interp_unsupported,cpu,ram_peeks,overlay_loader,recursion_func,recent_fn,"
              "reentry_interp_8001A954,dispatch_8001A954,dispatch_80046264,stack_profile,xprobe,ce_profile,native_stack,"
              "dispatch_tail,unknown_dispatch_tail,segment_misses,dirty_block_tail");
    EXPECT_EQ(q.values[1], "sdl_window_close");
    EXPECT_EQ(q.values[2].rfind("corvane (", 0), 0u) << q.values[2];
    EXPECT_EQ(q.values[3], "{\"total\":0,\"count\":0,\"addrs\":[]}");
    EXPECT_EQ(q.values[4], "4294967295");
    EXPECT_EQ(q.values[5], "128");
}

TEST_F(RunReport, NoContextGivesNullCpuAndWindowsAtZero) {
    // Windows placed by a register fall back to address 0 without a context. The scratchpad window
    // needs no register and keeps its full length.
    JsonQuery q = report("x", {"r['cpu']", "r['ram_peeks']['ra']['addr']", "r['ram_peeks']['s0']['addr']",
                               "r['ram_peeks']['jal_target']", "r['ram_peeks']['scratchpad']['len']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "null");
    EXPECT_EQ(q.values[1], "0x00000000");
    EXPECT_EQ(q.values[2], "0x00000000");
    EXPECT_EQ(q.values[3], "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    EXPECT_EQ(q.values[4], "1024");
}

TEST_F(RunReport, RegisteredContextAndTheCallBeforeTheReturnAddress) {
    mem_reset_with_blank_bios();
    CpuContext ctx = {};
    // Each register gets its own value, r5 being 0x5000 for example, so a shifted index would
    // show. Registers 31 and 16 are replaced below.
    for (u32 i = 0; i < 32; ++i) ctx.gpr[i] = 0x1000u * i;
    ctx.pc = 0x80012345;
    // 0x401 is bit 0 plus bit 10; the report has to split them into iec and im2.
    ctx.cop0[COP0_STATUS] = 0x00000401;   // IEc and IM2
    ctx.gpr[GPR_RA] = 0x80010108;
    // This address is not word aligned on purpose. Its window starts 0x10 lower, rounded down to a
    // word: 0x8000FFFA becomes 0x8000FFF8. The window for ra starts 0x20 lower, at 0x800100E8.
    ctx.gpr[16] = 0x8001000A;
    // jal 0x80020000 just before the return address (ra - 8).
    mem_host_write32(0x80010100, 0x0C000000u | (0x80020000u & 0x03FFFFFFu) >> 2);
    // Marks the jump target. The jal above stores it as the word index 0x8000; shifted left by two
    // and joined with the top four address bits, that gives 0x80020000. Guest memory is
    // little-endian, so the dump begins with 0d f0 fe ca.
    mem_host_write32(0x80020000, 0xCAFEF00D);
    trace_cpu_context = &ctx;
    JsonQuery q = report("x", {"r['cpu']['pc']", "r['cpu']['iec']", "r['cpu']['im2']", "r['cpu']['gpr'][31]",
                               "len(r['cpu']['gpr'])", "r['ram_peeks']['ra']['addr']", "r['ram_peeks']['s0']['addr']",
                               "r['ram_peeks']['jal_target']['addr']", "r['ram_peeks']['jal_target']['hex'][:8]",
                               "r['ram_peeks']['s0']['len']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "0x80012345");
    EXPECT_EQ(q.values[1], "1");
    EXPECT_EQ(q.values[2], "1");
    EXPECT_EQ(q.values[3], "0x80010108");
    EXPECT_EQ(q.values[4], "32");
    EXPECT_EQ(q.values[5], "0x800100E8");
    EXPECT_EQ(q.values[6], "0x8000FFF8");
    EXPECT_EQ(q.values[7], "0x80020000");
    EXPECT_EQ(q.values[8], "0df0feca");
    EXPECT_EQ(q.values[9], "48");

    // A return address below 8, and one after something other than a J or JAL.
    for (u32 ra : {4u, 0x80020008u}) {
        // For 4, subtracting 8 would wrap below zero. For 0x80020008, the word eight bytes back is
        // 0xCAFEF00D, whose top six bits are 0x32, while J and JAL have 2 and 3. Both cases must
        // give the empty window.
        ctx.gpr[GPR_RA] = ra;
        q = report("x", {"r['ram_peeks']['jal_target']"});
        ASSERT_TRUE(q.valid) << q.error;
        EXPECT_EQ(q.values[0], "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}") << std::hex << ra;
    }
    // The context leaving its frame: the diagnostics keep its last state.
    trace_retire_cpu_context();
    // The pointer must have left ctx, which is about to go out of scope. Zeroing ctx.pc then
    // proves that the report reads a kept copy.
    EXPECT_NE(trace_cpu_context, &ctx);
    ctx.pc = 0;
    q = report("x", {"r['cpu']['pc']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "0x80012345");
}

TEST_F(RunReport, DispatchMissRingAndTheTailsCappedAtFifty) {
    // Earlier tests in the same process may have added records, so the counts are taken relative
    // to this value.
    const u64 before = trace_dispatch_miss_total();
    // 70,000 records overfill the 65,536 entries, so the ring wraps once. ra, a0 and a1 are i, 2i
    // and 3i, which makes each record recognisable.
    for (u32 i = 0; i < 70000; ++i) trace_unknown_dispatch(0x80100000u + 4 * i, 0x100000u + 4 * i, i, 2 * i, 3 * i);
    const u64 total = trace_dispatch_miss_total();
    ASSERT_EQ(total, before + 70000);
    // These fixed indexes hold only if the ring was empty at the start. The checks after this
    // block work from total and hold either way.
    if (before == 0) {
        // The newest record has seq 69,999 and sits in entry 4,463 (69,999
        // mod 65,536), where it replaced seq 4,463; the oldest kept is 4,464.
        EXPECT_EQ(trace_dispatch_miss_get(69999).seq, 69999u);
        EXPECT_EQ(trace_dispatch_miss_get(4463).seq, 69999u);
        EXPECT_EQ(trace_dispatch_miss_get(4464).seq, 4464u);
        EXPECT_EQ(trace_dispatch_miss_get(4464).addr, 0x80100000u + 4 * 4464);
    }
    const DispatchMissRecord newest = trace_dispatch_miss_get(total - 1);
    EXPECT_EQ(newest.seq, total - 1);
    EXPECT_EQ(newest.ra, 69999u);
    EXPECT_EQ(newest.a1, 3u * 69999);

    // Address number i gets i + 1 events, so the counts run from 1 to 60. The largest belongs to i
    // = 59, at 0x80200000 + 236 = 0x802000EC, and has to lead the list.
    for (u32 i = 0; i < 60; ++i)   // more distinct segment misses than the list holds
        for (u32 n = 0; n <= i; ++n) cpu_log_segment_event(0x80200000u + 4 * i, 0x200000u + 4 * i, 0, 0, 0, SEGMENT_KIND_GAME);

    JsonQuery q = report("x", {"r['unknown_dispatch_tail']['total']", "r['unknown_dispatch_tail']['count']",
                               "len(r['unknown_dispatch_tail']['entries'])", "r['unknown_dispatch_tail']['entries'][-1]",
                               "r['unknown_dispatch_tail']['entries'][0]['seq']", "len(r['segment_misses']['top'])",
                               "r['segment_misses']['top'][0]"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], std::to_string(total));
    EXPECT_EQ(q.values[1], "50");
    EXPECT_EQ(q.values[2], "50");
    char want[256];
    std::snprintf(want, sizeof want,
                  "{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"frame\":0}",
                  (unsigned long long)(total - 1), 0x80100000u + 4 * 69999, 0x100000u + 4 * 69999, 69999u, 2u * 69999,
                  3u * 69999);
    EXPECT_EQ(q.values[3], want);
    // The tail runs from oldest to newest, so its 50 entries cover seq total - 50 to total - 1.
    EXPECT_EQ(q.values[4], std::to_string(total - 50));
    EXPECT_EQ(q.values[5], "50");
    EXPECT_EQ(q.values[6], "{\"pc\":\"0x802000EC\",\"home\":\"0x002000EC\",\"count\":60,\"kind\":\"game\"}");
}

// A call chain with many distinct return addresses, then a long run of
// alternating ones: more than the scan's histogram and run list hold.
extern "C" {
__attribute__((noinline)) int corvane_test_ping(int depth);
__attribute__((noinline)) int corvane_test_pong(int depth);
}
// Every N is a separate function with its own return address. The volatile result and the addition
// after the call prevent a tail call, which would remove the frame from the stack.
template <int N>
__attribute__((noinline)) int distinct_frames(int depth) {
    volatile int keep = distinct_frames<N - 1>(depth);
    return keep + 1;
}
// Ends the template recursion and passes depth on to the alternating pair.
template <>
__attribute__((noinline)) int distinct_frames<0>(int depth) {
    volatile int keep = corvane_test_ping(depth);
    return keep + 1;
}
extern "C" int corvane_test_ping(int depth) {
    // The report is written at the deepest point, while all the callers are still on the stack to
    // be scanned.
    if (depth == 0) {
        crash_write_run_report("deep", nullptr);
        return 0;
    }
    // depth drops by two before control is back here, and only this function tests for 0. The
    // starting depth must therefore be even: 600, 598 and so on reach 0, while an odd one would
    // step from 1 to -1 and never stop.
    volatile int keep = corvane_test_pong(depth - 1);
    return keep + 1;
}
extern "C" int corvane_test_pong(int depth) {
    volatile int keep = corvane_test_ping(depth - 1);
    return keep + 1;
}

TEST_F(RunReport, NativeStackScanKeepsItsCaps) {
    // This puts 41 template frames and 601 alternating ones on the stack, 642 in all, which is why
    // more than 640 are expected.
    distinct_frames<40>(600);
    JsonQuery q = json_query((fs::path(dir_) / CRASH_REPORT_FILE).string(),
                             {"len(r['native_stack']['histogram'])", "r['native_stack']['runs_emitted']",
                              "len(r['native_stack']['frames'])", "r['native_stack']['total_frames'] > 640",
                              "'signal' in r"});
    ASSERT_TRUE(q.valid) << q.error;
    // The 41 or more distinct return addresses exceed the 24 histogram slots, and the alternating
    // part starts a new run at each frame, so the 256 run slots fill up too. total_frames keeps
    // counting past both caps.
    EXPECT_EQ(q.values[0], "24");
    EXPECT_EQ(q.values[1], "256");
    EXPECT_EQ(q.values[2], "256");
    EXPECT_EQ(q.values[3], "true");
    EXPECT_EQ(q.values[4], "false") << "a report outside a fault has no signal context";
}
