/*
 * Writes the guest's final registers, the tail of the function-entry trace and a window of stack
 * words as one JSON document. Records are pulled from the source by sequence number, oldest first.
 * The output goes through an AtomicFile that ends in a commit or, when that fails, a discard and a
 * false result.
 */
#include "app/crash/exit_trace.h"

#include "core/abi/cpu_context.h"
#include "core/dispatch/call_trace.h"
#include "platform/atomic_file.h"

#include <cstdio>

namespace {
constexpr u64 k_tail_records = 128;
const ExitTraceSource k_core_ring = {cpu_fntrace_count, cpu_fntrace_get};
}  // namespace

bool host_write_exit_trace(const char* path, const CpuContext& ctx, const ExitTraceSource* source) {
    if (!source) source = &k_core_ring;
    AtomicFile out;
    if (!atomic_file_open(&out, path, nullptr)) return false;
    std::FILE* f = out.f;
    const u64 count = source->count();
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 ctx.pc, ctx.gpr[GPR_RA], ctx.gpr[GPR_SP], (unsigned long long)count);
    const u64 n = count < k_tail_records ? count : k_tail_records;
    // With a count of 300 this runs from 172 to 299; with 5 it starts at 0, since n never exceeds
    // count.
    for (u64 seq = count - n; seq < count; ++seq) {
        FnTraceRecord r{};
        // A record the source refuses is still printed, as zeros, so the sequence has no holes.
        if (!source->get(seq, &r)) r = FnTraceRecord{};
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     (unsigned long long)seq, r.frame, r.target, r.ra, r.sp, r.a0, r.a1, seq + 1 < count ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    const u32 sp = ctx.gpr[GPR_SP] & ~3u;
    for (int off = -64; off <= 92; off += 4) {
        const u32 addr = sp + (u32)off;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, ctx.read32 ? ctx.read32(addr) : 0u,
                     off < 92 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    if (atomic_file_commit(&out, nullptr)) return true;
    atomic_file_discard(&out);
    return false;
}
