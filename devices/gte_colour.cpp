// The GTE's colour and general commands: lighting (NCS, NCCS, NCDS and their
// triple forms, CC, CDP), depth cueing (DPCS, DPCT, INTPL, DCPL), and the
// plain vector operations (OP, SQR, GPF, GPL).
//
// The lighting chain passes every stage through IR1-IR3, so each stage sees
// the previous one's clamped IR values, never its raw MAC values.
#include "devices/gte_math.h"

// The stages are forced inline so that each command keeps its working
// values in host registers across the whole chain.
//
// Each command runs in one of five forms, chosen once per command (see
// run below). The 44-bit accumulator checks are settled up front: a
// stage's partial sums are its translation (background or far colour) *
// 4096 plus at most three products of 16-bit values, or minus a primary
// colour term below 2^27, so with every translation inside
// gte_translation_exact no sum can leave 44 bits. Such commands (nearly
// all) run an exact form, which has no check at all, with sf and lm as
// constants of the code; the others run the general form, which checks
// every partial sum and reads sf and lm from the command.
namespace {

struct Form {
    bool exact;   // no partial sum can leave 44 bits
    int shift;    // 12 or 0 for sf; -1: the command's
    int low;      // IR lower bound for lm (0 or -0x8000), with shift >= 0
};
constexpr Form k_general{false, -1, 0};

// The working state with the form's modes in place of the command's, so
// that every stage folds them in as constants.
template <Form F>
[[gnu::always_inline]] inline GteOp with_form(GteOp op) {
    if constexpr (F.shift >= 0) {
        op.shift = (u16)F.shift;
        op.ir_low = (s16)F.low;
    }
    return op;
}

bool translations_exact(const GteOp& op) {
    bool exact = true;
    for (u32 r = 0; r < 3; ++r)
        exact = exact && gte_translation_exact((s32)op.c()[GTE_RBK + r]) && gte_translation_exact((s32)op.c()[GTE_RFC + r]);
    return exact;
}

// Calls body.operator()<F>(op) for the command's form. Each form of a
// command is a function of its own (noinline), so that none of them pays
// for the registers of the others.
template <class Body>
u32 run(GteOp op, Body body) {
    if (!translations_exact(op)) return body.template operator()<k_general>(op);
    if (op.shift) {
        return op.ir_low ? body.template operator()<Form{true, 12, -0x8000}>(op)
                         : body.template operator()<Form{true, 12, 0}>(op);
    }
    return op.ir_low ? body.template operator()<Form{true, 0, -0x8000}>(op)
                     : body.template operator()<Form{true, 0, 0}>(op);
}

// The R, G, B bytes of a colour word.
[[gnu::always_inline]] inline void colour_bytes(u32 rgb, s32 c[3]) {
    c[0] = (s32)(rgb & 0xFF);
    c[1] = (s32)(rgb >> 8 & 0xFF);
    c[2] = (s32)(rgb >> 16 & 0xFF);
}

// The two matrices of the lighting chain, read once per command.
struct Lights {
    GteMatrix light;     // light directions
    GteMatrix colour;    // light colours
};

[[gnu::always_inline]] inline Lights lights(const GteOp& op) { return Lights{gte_matrix(op.c(), GTE_LLM), gte_matrix(op.c(), GTE_LCM)}; }

// Light matrix x vertex n.
[[gnu::always_inline]] inline void light(GteOp& op, const Lights& l, u32 n, s32 mac[3], s32 ir[3]) {
    s32 v[3];
    gte_vertex(op.d, n, v);
    gte_mat_vec(op, l.light, nullptr, v, mac);
    gte_set_ir(op, mac, ir);
}

// Background colour + light colour matrix x IR.
template <bool Exact>
[[gnu::always_inline]] inline void tint(GteOp& op, const Lights& l, s32 mac[3], s32 ir[3]) {
    s32 v[3] = {ir[0], ir[1], ir[2]};
    gte_mat_vec<Exact>(op, l.colour, op.c() + GTE_RBK, v, mac);
    gte_set_ir(op, mac, ir);
}

// The primary colour of RGBC scaled by IR: (C x IR) << 4.
[[gnu::always_inline]] inline void primary(const GteOp& op, const s32 ir[3], s64 x[3]) {
    s32 col[3];
    colour_bytes(op.d[GTE_RGBC], col);
    for (u32 r = 0; r < 3; ++r) x[r] = (s64)col[r] * ir[r] * 16;
}

// Depth cue of x toward the far colour with weight IR0. The first clamp
// always uses the -0x8000 lower bound; only the last one honours lm. x is
// below 2^27 in size (a colour byte times an IR times 16, or an IR << 12),
// and so is the second sum x + IR x IR0 below 2^31: only the first can
// leave 44 bits.
template <bool Exact>
[[gnu::always_inline]] inline void interpolate(GteOp& op, const s64 x[3], s32 mac[3], s32 ir[3]) {
    s64 ir0 = gte_lo16(op.d[GTE_IR0]);
    s32 diff[3];
    for (u32 r = 0; r < 3; ++r) {
        s64 sum = (s64)(s32)op.c()[GTE_RFC + r] * 4096 - x[r];
        diff[r] = gte_mac(op, Exact ? sum : gte_acc(op, r, sum));
    }
    GteOp full = op;   // this clamp ignores lm
    full.ir_low = -0x8000;
    gte_set_ir(full, diff, ir);
    op.flag = full.flag;
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, x[r] + ir[r] * ir0);
    gte_set_ir(op, mac, ir);
}

[[gnu::always_inline]] inline void finish(GteOp& op, const s32 mac[3], const s32 ir[3]) { gte_store_mac_ir(op, mac, ir); }

[[gnu::always_inline]] inline void current_ir(const GteOp& op, s32 ir[3]) { gte_ir_vector(op.d, ir); }

template <bool Exact>
[[gnu::always_inline]] inline void depth_cue_colour(GteOp& op, u32 rgb) {
    s32 col[3], mac[3], ir[3];
    colour_bytes(rgb, col);
    s64 x[3] = {(s64)col[0] << 16, (s64)col[1] << 16, (s64)col[2] << 16};
    interpolate<Exact>(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
}

// MACn = x >> sf, IR clamped under lm, colour pushed (the NCCS/CC tail).
[[gnu::always_inline]] inline void colour_tail(GteOp& op, const s64 x[3], s32 mac[3], s32 ir[3]) {
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, x[r]);
    gte_set_ir(op, mac, ir);
    gte_push_colour(op, mac);
}

template <Form F>
[[gnu::noinline]] u32 dpcs(GteOp op) {
    op = with_form<F>(op);
    depth_cue_colour<F.exact>(op, op.d[GTE_RGBC]);
    return op.flag;
}

// Three depth cues, each of the oldest colour-FIFO entry at that moment.
template <Form F>
[[gnu::noinline]] u32 dpct(GteOp op) {
    op = with_form<F>(op);
    for (int i = 0; i < 3; ++i) depth_cue_colour<F.exact>(op, op.d[GTE_RGB0]);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 intpl(GteOp op) {
    op = with_form<F>(op);
    s32 mac[3] = {}, ir[3] = {};
    current_ir(op, ir);
    s64 x[3] = {(s64)ir[0] << 12, (s64)ir[1] << 12, (s64)ir[2] << 12};
    interpolate<F.exact>(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 ncds(GteOp op, u32 count) {
    op = with_form<F>(op);
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        s64 x[3];
        light(op, l, n, mac, ir);
        tint<F.exact>(op, l, mac, ir);
        primary(op, ir, x);
        interpolate<F.exact>(op, x, mac, ir);
        gte_push_colour(op, mac);
    }
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 cdp(GteOp op) {
    op = with_form<F>(op);
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    tint<F.exact>(op, l, mac, ir);
    primary(op, ir, x);
    interpolate<F.exact>(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 nccs(GteOp op, u32 count) {
    op = with_form<F>(op);
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        s64 x[3];
        light(op, l, n, mac, ir);
        tint<F.exact>(op, l, mac, ir);
        primary(op, ir, x);
        colour_tail(op, x, mac, ir);
    }
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 cc(GteOp op) {
    op = with_form<F>(op);
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    tint<F.exact>(op, l, mac, ir);
    primary(op, ir, x);
    colour_tail(op, x, mac, ir);
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 ncs(GteOp op, u32 count) {
    op = with_form<F>(op);
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        light(op, l, n, mac, ir);
        tint<F.exact>(op, l, mac, ir);
        gte_push_colour(op, mac);
    }
    finish(op, mac, ir);
    return op.flag;
}

template <Form F>
[[gnu::noinline]] u32 dcpl(GteOp op) {
    op = with_form<F>(op);
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    primary(op, ir, x);
    interpolate<F.exact>(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

}  // namespace

u32 gte_op_dpcs(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return dpcs<F>(o); });
}
u32 gte_op_dpct(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return dpct<F>(o); });
}
u32 gte_op_intpl(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return intpl<F>(o); });
}
u32 gte_op_ncds(GteOp op, u32 count) {
    return run(op, [=]<Form F>(GteOp o) { return ncds<F>(o, count); });
}
u32 gte_op_cdp(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return cdp<F>(o); });
}
u32 gte_op_nccs(GteOp op, u32 count) {
    return run(op, [=]<Form F>(GteOp o) { return nccs<F>(o, count); });
}
u32 gte_op_cc(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return cc<F>(o); });
}
u32 gte_op_ncs(GteOp op, u32 count) {
    return run(op, [=]<Form F>(GteOp o) { return ncs<F>(o, count); });
}
u32 gte_op_dcpl(GteOp op) {
    return run(op, []<Form F>(GteOp o) { return dcpl<F>(o); });
}

// Cross product of IR with the rotation diagonal. Products in 64 bits; no
// MAC overflow flag is raised by OP, SQR, GPF or GPL.
u32 gte_op_op(GteOp op) {
    s32 ir[3], mac[3];
    current_ir(op, ir);
    s64 d1 = gte_lo16(op.c()[GTE_RT + 0]);   // RT11
    s64 d2 = gte_lo16(op.c()[GTE_RT + 2]);   // RT22
    s64 d3 = gte_lo16(op.c()[GTE_RT + 4]);   // RT33
    mac[0] = gte_mac(op, ir[2] * d2 - ir[1] * d3);
    mac[1] = gte_mac(op, ir[0] * d3 - ir[2] * d1);
    mac[2] = gte_mac(op, ir[1] * d1 - ir[0] * d2);
    gte_set_ir(op, mac, ir);
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_sqr(GteOp op) {
    s32 ir[3], mac[3];
    current_ir(op, ir);
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, (s64)ir[r] * ir[r]);
    gte_set_ir(op, mac, ir);
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_gpf(GteOp op) {
    s32 ir[3], mac[3];
    current_ir(op, ir);
    s64 ir0 = gte_lo16(op.d[GTE_IR0]);
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, ir0 * ir[r]);
    gte_set_ir(op, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

// MACn = ((MACn << sf) + IR0 x IRn) >> sf, the old MAC taken as signed 32-bit.
u32 gte_op_gpl(GteOp op) {
    s32 ir[3], mac[3];
    current_ir(op, ir);
    s64 ir0 = gte_lo16(op.d[GTE_IR0]);
    for (u32 r = 0; r < 3; ++r) {
        s64 old = (s32)op.d[GTE_MAC1 + r];
        mac[r] = gte_mac(op, gte_shl(old, op.shift) + ir0 * ir[r]);
    }
    gte_set_ir(op, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}
