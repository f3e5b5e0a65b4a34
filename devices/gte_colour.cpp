// The GTE's colour and general commands: lighting (NCS, NCCS, NCDS and their
// triple forms, CC, CDP), depth cueing (DPCS, DPCT, INTPL, DCPL), and the
// plain vector operations (OP, SQR, GPF, GPL).
//
// The lighting chain passes every stage through IR1-IR3, so each stage sees
// the previous one's clamped IR values, never its raw MAC values.
#include "devices/gte_math.h"

// The stages are forced inline so that each command keeps its working
// values in host registers across the whole chain.
namespace {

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
[[gnu::always_inline]] inline void tint(GteOp& op, const Lights& l, s32 mac[3], s32 ir[3]) {
    s32 v[3] = {ir[0], ir[1], ir[2]};
    gte_mat_vec(op, l.colour, op.c() + GTE_RBK, v, mac);
    gte_set_ir(op, mac, ir);
}

// The primary colour of RGBC scaled by IR: (C x IR) << 4.
[[gnu::always_inline]] inline void primary(const GteOp& op, const s32 ir[3], s64 x[3]) {
    s32 col[3];
    colour_bytes(op.d[GTE_RGBC], col);
    for (u32 r = 0; r < 3; ++r) x[r] = (s64)col[r] * ir[r] * 16;
}

// Depth cue of x toward the far colour with weight IR0. The first clamp
// always uses the -0x8000 lower bound; only the last one honours lm.
[[gnu::always_inline]] inline void interpolate(GteOp& op, const s64 x[3], s32 mac[3], s32 ir[3]) {
    s64 ir0 = gte_lo16(op.d[GTE_IR0]);
    for (u32 r = 0; r < 3; ++r) {
        s64 diff = gte_acc(op, r, (s64)(s32)op.c()[GTE_RFC + r] * 4096 - x[r]);
        ir[r] = gte_sat_ir(op, r, gte_mac(op, diff), -0x8000);
    }
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, gte_acc(op, r, x[r] + ir[r] * ir0));
    gte_set_ir(op, mac, ir);
}

[[gnu::always_inline]] inline void finish(GteOp& op, const s32 mac[3], const s32 ir[3]) { gte_store_mac_ir(op, mac, ir); }

[[gnu::always_inline]] inline void current_ir(const GteOp& op, s32 ir[3]) { gte_ir_vector(op.d, ir); }

[[gnu::always_inline]] inline void depth_cue_colour(GteOp& op, u32 rgb) {
    s32 col[3], mac[3], ir[3];
    colour_bytes(rgb, col);
    s64 x[3] = {(s64)col[0] << 16, (s64)col[1] << 16, (s64)col[2] << 16};
    interpolate(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
}

// MACn = x >> sf, IR clamped under lm, colour pushed (the NCCS/CC tail).
[[gnu::always_inline]] inline void colour_tail(GteOp& op, const s64 x[3], s32 mac[3], s32 ir[3]) {
    for (u32 r = 0; r < 3; ++r) mac[r] = gte_mac(op, x[r]);
    gte_set_ir(op, mac, ir);
    gte_push_colour(op, mac);
}

}  // namespace

u32 gte_op_dpcs(GteOp op) {
    depth_cue_colour(op, op.d[GTE_RGBC]);
    return op.flag;
}

// Three depth cues, each of the oldest colour-FIFO entry at that moment.
u32 gte_op_dpct(GteOp op) {
    for (int i = 0; i < 3; ++i) depth_cue_colour(op, op.d[GTE_RGB0]);
    return op.flag;
}

u32 gte_op_intpl(GteOp op) {
    s32 mac[3] = {}, ir[3] = {};
    current_ir(op, ir);
    s64 x[3] = {(s64)ir[0] << 12, (s64)ir[1] << 12, (s64)ir[2] << 12};
    interpolate(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_ncds(GteOp op, u32 count) {
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        s64 x[3];
        light(op, l, n, mac, ir);
        tint(op, l, mac, ir);
        primary(op, ir, x);
        interpolate(op, x, mac, ir);
        gte_push_colour(op, mac);
    }
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_cdp(GteOp op) {
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    tint(op, l, mac, ir);
    primary(op, ir, x);
    interpolate(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_nccs(GteOp op, u32 count) {
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        s64 x[3];
        light(op, l, n, mac, ir);
        tint(op, l, mac, ir);
        primary(op, ir, x);
        colour_tail(op, x, mac, ir);
    }
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_cc(GteOp op) {
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    tint(op, l, mac, ir);
    primary(op, ir, x);
    colour_tail(op, x, mac, ir);
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_ncs(GteOp op, u32 count) {
    const Lights l = lights(op);
    s32 mac[3] = {}, ir[3] = {};
    for (u32 n = 0; n < count; ++n) {
        light(op, l, n, mac, ir);
        tint(op, l, mac, ir);
        gte_push_colour(op, mac);
    }
    finish(op, mac, ir);
    return op.flag;
}

u32 gte_op_dcpl(GteOp op) {
    s32 mac[3] = {}, ir[3] = {};
    s64 x[3];
    current_ir(op, ir);
    primary(op, ir, x);
    interpolate(op, x, mac, ir);
    gte_push_colour(op, mac);
    finish(op, mac, ir);
    return op.flag;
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
