// The GTE's geometry commands: the perspective transforms RTPS and RTPT,
// NCLIP, AVSZ3/AVSZ4 and MVMVA.
#include "core/cpu/interlock.h"
#include "devices/gte_divide.h"
#include "devices/gte_enhance.h"
#include "devices/gte_math.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"

namespace {

// What stays the same for every vertex of one RTPS/RTPT.
struct Projection {
    s64 m[3][3];            // rotation
    s64 t[3];               // translation * 4096
    bool exact;             // no partial sum can leave 44 bits
    u32 h;                  // projection distance
    bool squash;
    s32 squash_num, squash_den;
    s64 ofx, ofy;
    s64 dqa, dqb;
    bool notes;             // hand each vertex to the precision/geometry layer
    bool capture;           // keep each vertex for the view-vertex capture
};

// SX2 or SY2 from a 16.16 screen position: the position's own overflow
// flags (beyond signed 32 bits), then the clamp to -0x400..0x3FF. A
// position on screen cannot overflow, so that case is one comparison.
inline s32 screen_coordinate(GteOp& op, s64 v, u32 clamp_bit) {
    s64 whole = v >> 16;
    if (__builtin_expect((u64)(whole + 0x400) <= 0x7FF, 1)) return (s32)whole;
    gte_flag_mac0(op, v);
    return gte_clamp(op.flag, whole, -0x400, 0x3FF, clamp_bit);
}

// The cold path of a vertex: only while precision notes or the capture want
// it. Values are passed one by one so that the hot path keeps them in
// registers.
[[gnu::noinline]] void record_vertex(GteProjection* rec, const Projection& pr, s32 vx, s32 vy, s32 vz, s64 sum0,
                                     s64 sum1, s64 sum2, int shift, bool ir1_sat, bool ir2_sat, bool sz3_sat,
                                     u32 sz3, s64 x, s64 y, u32 sxy) {
    *rec = GteProjection{vx, vy, vz, {sum0, sum1, sum2}, shift ? 1u : 0u, ir1_sat, ir2_sat, sz3_sat,
                         pr.h, sz3, pr.squash ? pr.squash_num : 1, pr.squash ? pr.squash_den : 1,
                         (s32)pr.ofx, (s32)pr.ofy, x, y, gte_lo16(sxy), gte_hi16(sxy), sxy};
    if (!pr.notes) return;
    if (pgxp_hooks_active) pgxp_note_projection(rec);   // the precise SXY2 first
    gte_note_projection(rec);
}

// Perspective transform of vertex n; the depth cue only for the last one.
// Shift is 12 when sf is set, Exact when no partial sum can leave 44 bits;
// both are fixed for a command, so each pair gets its own straight code.
template <int Shift, bool Exact>
inline void rtp_vertex(GteOp& op, const Projection& pr, u32 n, bool last, GteProjection* rec) {
    u32* d = op.d;
    s32 v[3];
    gte_vertex(d, n, v);
    s64 sum[3];
    s32 mac[3];
    for (u32 r = 0; r < 3; ++r) {
        s64 p0 = pr.m[r][0] * v[0], p1 = pr.m[r][1] * v[1], p2 = pr.m[r][2] * v[2];
        sum[r] = Exact ? pr.t[r] + p0 + p1 + p2 : gte_row_checked(op.flag, r, pr.t[r], p0, p1, p2);
        mac[r] = (s32)(u32)(u64)(sum[r] >> Shift);
    }
    s32 ir1 = gte_ir(op, 0, mac[0], op.ir_low);
    s32 ir2 = gte_ir(op, 1, mac[1], op.ir_low);
    // IR3 is clamped under lm, but its flag follows the depth (sum >> 12)
    // against the signed 16-bit range, whatever sf and lm say.
    u32 unused = 0;
    s32 ir3 = gte_clamp(unused, mac[2], op.ir_low, 0x7FFF, 0);
    s64 depth = sum[2] >> 12;
    u32 sz3;
    if (__builtin_expect((u64)depth <= 0x7FFF, 1)) {   // in front and in range: neither check fires
        sz3 = (u32)depth;
    } else {
        gte_clamp(op.flag, depth, -0x8000, 0x7FFF, GTE_FLAG_IR(2));
        sz3 = (u32)gte_clamp(op.flag, depth, 0, 0xFFFF, GTE_FLAG_SZ_OTZ);
    }
    d[GTE_SZ0] = d[GTE_SZ1];
    d[GTE_SZ1] = d[GTE_SZ2];
    d[GTE_SZ2] = d[GTE_SZ3];
    d[GTE_SZ3] = sz3;

    u32 q = gte_divide(pr.h, sz3, &op.flag);
    s64 x = (s64)ir1 * q;
    if (__builtin_expect(pr.squash, 0)) x = x * pr.squash_num / pr.squash_den;
    x += pr.ofx;
    s64 y = (s64)ir2 * q + pr.ofy;
    s32 sx = screen_coordinate(op, x, GTE_FLAG_SX2);
    s32 sy = screen_coordinate(op, y, GTE_FLAG_SY2);
    u32 sxy = ((u32)sx & 0xFFFF) | (u32)sy << 16;
    d[GTE_SXY0] = d[GTE_SXY1];
    d[GTE_SXY1] = d[GTE_SXY2];
    d[GTE_SXY2] = d[GTE_SXYP] = sxy;

    if (__builtin_expect(pr.notes || pr.capture, 0))
        record_vertex(rec, pr, v[0], v[1], v[2], sum[0], sum[1], sum[2], Shift, ir1 != mac[0], ir2 != mac[1],
                      depth != (s64)sz3, sz3, x, y, sxy);

    if (last) {   // each vertex overwrites MAC1-3 and IR1-3: store the last
        s32 irs[3] = {ir1, ir2, ir3};
        gte_store_mac_ir(op, mac, irs);
        s64 m0 = (s64)q * pr.dqa + pr.dqb;
        gte_flag_mac0(op, m0);
        d[GTE_MAC0] = (u32)m0;
        d[GTE_IR0] = (u32)gte_clamp(op.flag, m0 >> 12, 0, 0x1000, GTE_FLAG_IR0);
    }
}

template <int Shift, bool Exact>
[[gnu::noinline]] void rtp_vertices(GteOp& op, const Projection& pr, u32 count, GteProjection* rec) {
    for (u32 n = 0; n < count; ++n) rtp_vertex<Shift, Exact>(op, pr, n, n + 1 == count, &rec[n]);
}

// The same transforms when no vertex is recorded: every vertex is worked
// out in locals stage by stage, so that the vertices' independent chains
// (the sums, the division, the screen position) overlap, and the FIFOs
// take the results at the end. FLAG is an OR of the vertices' bits, so the
// order they are raised in does not matter.
template <int Shift, bool Exact, u32 Count>
[[gnu::noinline]] u32 rtp_batch(GteOp op, const Projection& pr) {
    u32* d = op.d;
    s64 sum[Count][3];
    s32 mac[Count][3];
    for (u32 n = 0; n < Count; ++n) {
        s32 v[3];
        gte_vertex(d, n, v);
        for (u32 r = 0; r < 3; ++r) {
            s64 p0 = pr.m[r][0] * v[0], p1 = pr.m[r][1] * v[1], p2 = pr.m[r][2] * v[2];
            sum[n][r] = Exact ? pr.t[r] + p0 + p1 + p2 : gte_row_checked(op.flag, r, pr.t[r], p0, p1, p2);
            mac[n][r] = (s32)(u32)(u64)(sum[n][r] >> Shift);
        }
    }
    s32 ir1[Count], ir2[Count];
    u32 sz3[Count], q[Count];
    for (u32 n = 0; n < Count; ++n) {
        ir1[n] = gte_ir(op, 0, mac[n][0], op.ir_low);
        ir2[n] = gte_ir(op, 1, mac[n][1], op.ir_low);
        s64 depth = sum[n][2] >> 12;   // the IR3 flag and SZ3 as in rtp_vertex
        if (__builtin_expect((u64)depth <= 0x7FFF, 1)) {
            sz3[n] = (u32)depth;
        } else {
            gte_clamp(op.flag, depth, -0x8000, 0x7FFF, GTE_FLAG_IR(2));
            sz3[n] = (u32)gte_clamp(op.flag, depth, 0, 0xFFFF, GTE_FLAG_SZ_OTZ);
        }
        q[n] = gte_divide(pr.h, sz3[n], &op.flag);
    }
    u32 sxy[Count];
    for (u32 n = 0; n < Count; ++n) {
        s64 x = (s64)ir1[n] * q[n];
        if (__builtin_expect(pr.squash, 0)) x = x * pr.squash_num / pr.squash_den;
        x += pr.ofx;
        s64 y = (s64)ir2[n] * q[n] + pr.ofy;
        s32 sx = screen_coordinate(op, x, GTE_FLAG_SX2);
        s32 sy = screen_coordinate(op, y, GTE_FLAG_SY2);
        sxy[n] = ((u32)sx & 0xFFFF) | (u32)sy << 16;
    }
    for (u32 n = 0; n < Count; ++n) {
        d[GTE_SZ0] = d[GTE_SZ1];
        d[GTE_SZ1] = d[GTE_SZ2];
        d[GTE_SZ2] = d[GTE_SZ3];
        d[GTE_SZ3] = sz3[n];
        d[GTE_SXY0] = d[GTE_SXY1];
        d[GTE_SXY1] = d[GTE_SXY2];
        d[GTE_SXY2] = sxy[n];
    }
    d[GTE_SXYP] = sxy[Count - 1];
    constexpr u32 last = Count - 1;
    u32 unused = 0;
    s32 irs[3] = {ir1[last], ir2[last], gte_clamp(unused, mac[last][2], op.ir_low, 0x7FFF, 0)};
    gte_store_mac_ir(op, mac[last], irs);
    s64 m0 = (s64)q[last] * pr.dqa + pr.dqb;
    gte_flag_mac0(op, m0);
    d[GTE_MAC0] = (u32)m0;
    d[GTE_IR0] = (u32)gte_clamp(op.flag, m0 >> 12, 0, 0x1000, GTE_FLAG_IR0);
    return op.flag;
}

// The recording and the batch forms are functions of their own (noinline),
// so that the command's set-up does not pay for their registers.
template <int Shift, bool Exact>
[[gnu::always_inline]] inline u32 rtp_run(GteOp op, const Projection& pr, u32 count, GteProjection* rec) {
    if (__builtin_expect(pr.notes || pr.capture, 0)) {
        rtp_vertices<Shift, Exact>(op, pr, count, rec);
        return op.flag;
    }
    return count == 3 ? rtp_batch<Shift, Exact, 3>(op, pr) : rtp_batch<Shift, Exact, 1>(op, pr);
}

// The command's results and FLAG bits; returns how many vertices of rec the
// view-vertex capture wants (0 when it is off).
u32 transform(GteOp op, u32* flag, const CpuContext* ctx, u32 count, bool native_run, GteProjection rec[3]) {
    Projection pr;
    GteMatrix rt = gte_matrix(op.c(), GTE_RT);
    pr.exact = true;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 k = 0; k < 3; ++k) pr.m[r][k] = rt.m[r][k];
        s32 t = (s32)op.c()[GTE_TRX + r];
        pr.t[r] = (s64)t * 4096;
        pr.exact = pr.exact && gte_translation_exact(t);
    }
    pr.h = op.c()[GTE_H] & 0xFFFF;
    pr.squash = false;
    if (gte_transform_adjusted) {
        pr.h = gte_projection_distance(pr.h);
        pr.squash = gte_squash_ratio(ctx, &pr.squash_num, &pr.squash_den);
    }
    pr.ofx = (s32)op.c()[GTE_OFX];
    pr.ofy = (s32)op.c()[GTE_OFY];
    pr.dqa = gte_lo16(op.c()[GTE_DQA]);
    pr.dqb = (s32)op.c()[GTE_DQB];
    pr.notes = !native_run && (pgxp_hooks_active != 0 || pgxp_geometry_correction_enabled());
    pr.capture = !native_run && gte_view_vertex_capture_enabled();
    if (op.shift) *flag = pr.exact ? rtp_run<12, true>(op, pr, count, rec) : rtp_run<12, false>(op, pr, count, rec);
    else *flag = pr.exact ? rtp_run<0, true>(op, pr, count, rec) : rtp_run<0, false>(op, pr, count, rec);
    return pr.capture ? count : 0;
}

}  // namespace

u64 gte_op_rtp(GteOp op, CpuContext* ctx, u32 count, bool native_run) {
    const u32 function = count == 3 ? 0x30 : 0x01;
    GteProjection projected[3];
    u32 flag = 0;
    const u32 capture = transform(op, &flag, ctx, count, native_run, projected);
    gte_end_command(ctx, function, flag, native_run);
    // The widescreen engine counts what was transformed, in native runs too.
    gte_ws_note_vertices((int)count);
    if (capture) {
        u32 site = ctx->gpr[GPR_RA] & 0x1FFFFFFFu;   // keyed by the caller
        for (u32 n = 0; n < capture; ++n) gte_capture_view_vertex(&projected[n], site);
    }
    return gte_wait_ready(ctx, gte_command_cycles(function));
}

u32 gte_op_nclip(GteOp op, const CpuContext* ctx) {
    const u32* d = op.d;
    s64 x0 = gte_lo16(d[GTE_SXY0]), y0 = gte_hi16(d[GTE_SXY0]);
    s64 x1 = gte_lo16(d[GTE_SXY1]), y1 = gte_hi16(d[GTE_SXY1]);
    s64 x2 = gte_lo16(d[GTE_SXY2]), y2 = gte_hi16(d[GTE_SXY2]);
    s64 v = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    gte_flag_mac0(op, v);
    op.d[GTE_MAC0] = (u32)gte_nclip_adjust(ctx, (s32)v);
    return op.flag;
}

// MAC0 = ZSF x (sum of three or four SZ entries from first_sz to SZ3);
// OTZ = MAC0 >> 12 clamped to 0..0xFFFF.
u32 gte_op_avsz(GteOp op, u32 zsf_reg, u32 first_sz) {
    s64 total = 0;
    for (u32 r = first_sz; r <= GTE_SZ3; ++r) total += op.d[r] & 0xFFFF;
    s64 v = (s64)gte_lo16(op.c()[zsf_reg]) * total;
    gte_flag_mac0(op, v);
    op.d[GTE_MAC0] = (u32)v;
    op.d[GTE_OTZ] = (u32)gte_clamp(op.flag, v >> 12, 0, 0xFFFF, GTE_FLAG_SZ_OTZ);
    return op.flag;
}

u32 gte_op_mvmva(GteOp op, u32 command, bool native_run) {
    u32 cv = command >> 13 & 3, vsel = command >> 15 & 3, mx = command >> 17 & 3;
    const u32* c = op.c();
    GteMatrix m;
    if (mx == 3) {
        // No fourth matrix exists: the hardware multiplies by this mixture.
        s32 red = (s32)(op.d[GTE_RGBC] & 0xFF);
        s32 rt13 = gte_lo16(c[GTE_RT + 1]);
        s32 rt22 = gte_lo16(c[GTE_RT + 2]);
        m = GteMatrix{{{-red * 16, red * 16, gte_lo16(op.d[GTE_IR0])}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
    } else {
        m = gte_matrix(c, mx == 0 ? GTE_RT : mx == 1 ? GTE_LLM : GTE_LCM);
    }
    s32 v[3];
    if (vsel == 3) gte_ir_vector(op.d, v);
    else gte_vertex(op.d, vsel, v);
    static constexpr u32 k_translation[3] = {GTE_TRX, GTE_RBK, GTE_RFC};
    s32 t[3] = {0, 0, 0};
    if (cv != 3)
        for (u32 r = 0; r < 3; ++r) t[r] = (s32)c[k_translation[cv] + r];

    s32 mac[3], ir[3];
    for (u32 r = 0; r < 3; ++r) {
        if (cv == 2) {
            // The far-colour translation is broken in hardware: the first
            // column's sum only raises flags (its IR test as if lm were 0),
            // and the result is made of the other two columns alone.
            s64 first = gte_acc(op, r, (s64)t[r] * 4096 + (s64)m.m[r][0] * v[0]);
            gte_sat_ir(op, r, gte_mac(op, first), -0x8000);
            s64 acc = gte_acc(op, r, (s64)m.m[r][1] * v[1]);
            acc = gte_acc(op, r, acc + (s64)m.m[r][2] * v[2]);
            mac[r] = gte_mac(op, acc);
        } else {
            mac[r] = gte_mac(op, gte_row(op, r, t[r], m.m[r], v));
        }
    }
    gte_set_ir(op, mac, ir);
    gte_store_mac_ir(op, mac, ir);

    if (!native_run && pgxp_is_active()) {
        GteMvmva rec{mx, vsel, cv, op.shift ? 1u : 0u, {}, {v[0], v[1], v[2]}, {t[0], t[1], t[2]},
                     {mac[0], mac[1], mac[2]}, {ir[0], ir[1], ir[2]}, op.flag};
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 3; ++k) rec.matrix[r][k] = m.m[r][k];
        pgxp_precise_mvmva(&rec);
    }
    return op.flag;
}
