#include "disc_audio/chd/chd_lzma.h"

#include <algorithm>
#include <cstring>

namespace {
// Where each group of probabilities lies in ChdLzma::probs: 12 states, 4
// position states (pb 2), 8 literal contexts (lc 3) of 0x300 each.
constexpr u32 IS_MATCH = 0;          // [state][pos state]
constexpr u32 IS_REP = 48;           // [state]
constexpr u32 IS_REP_G0 = 60;
constexpr u32 IS_REP_G1 = 72;
constexpr u32 IS_REP_G2 = 84;
constexpr u32 IS_REP0_LONG = 96;     // [state][pos state]
constexpr u32 POS_SLOT = 144;        // [length state][64]
constexpr u32 POS_SPECIAL = 400;     // distances of slots 4..13: 115
constexpr u32 ALIGN = 515;           // the low 4 bits of long distances: 16
constexpr u32 LEN = 531;             // match lengths: 322
constexpr u32 REP_LEN = 853;         // repeated-match lengths: 322
constexpr u32 LITERAL = 1175;        // [context][0x300]
constexpr u32 PROBS = LITERAL + 8 * 0x300;
static_assert(PROBS == sizeof(ChdLzma::probs) / sizeof(u16));

// Inside a length coder: two choice bits, 3-bit trees per position state
// for lengths 0..7 and 8..15, one 8-bit tree for 16..271.
constexpr u32 LEN_CHOICE = 0;
constexpr u32 LEN_CHOICE2 = 1;
constexpr u32 LEN_LOW = 2;
constexpr u32 LEN_MID = 34;
constexpr u32 LEN_HIGH = 66;

constexpr u32 TOP = 1u << 24;
constexpr u32 PROB_BITS = 11;
constexpr u32 MOVE_BITS = 5;
constexpr u16 PROB_INIT = 1u << (PROB_BITS - 1);

// The range decoder. Past the end of the input it reads zeros and keeps
// count, so the hot path has no exit; the caller checks `in` at the end.
struct Rc {
    u32 range;
    u32 code;
    const u8* in;
    const u8* end;
};

[[gnu::always_inline]] inline void rc_normalize(Rc& rc) {
    if (rc.range < TOP) {
        rc.range <<= 8;
        rc.code = (rc.code << 8) | (rc.in < rc.end ? *rc.in : 0);
        ++rc.in;
    }
}

// One bit with its probability, branching on it: for the choices between
// literal and match kinds, which predict well.
[[gnu::always_inline]] inline u32 rc_bit(Rc& rc, u16* p) {
    rc_normalize(rc);
    const u32 prob = *p;
    const u32 bound = (rc.range >> PROB_BITS) * prob;
    if (rc.code < bound) {
        rc.range = bound;
        *p = u16(prob + (((1u << PROB_BITS) - prob) >> MOVE_BITS));
        return 0;
    }
    rc.range -= bound;
    rc.code -= bound;
    *p = u16(prob - (prob >> MOVE_BITS));
    return 1;
}

// A bit decoded without a branch on it: the range and code it leaves, and
// its probability's new value (mask is all ones when the bit is 1).
[[gnu::always_inline]] inline u16 rc_take_flat(Rc& rc, u32 bound, u32 prob, u32 mask) {
    rc.range = (bound & ~mask) | ((rc.range - bound) & mask);
    rc.code -= bound & mask;
    const u32 up = prob + (((1u << PROB_BITS) - prob) >> MOVE_BITS);
    const u32 down = prob - (prob >> MOVE_BITS);
    return u16((up & ~mask) | (down & mask));
}

// The same as rc_bit without a branch on the bit, for the bits inside a symbol.
[[gnu::always_inline]] inline u32 rc_bit_flat(Rc& rc, u16* p) {
    rc_normalize(rc);
    const u32 prob = *p;
    const u32 bound = (rc.range >> PROB_BITS) * prob;
    const u32 bit = rc.code >= bound;
    *p = rc_take_flat(rc, bound, prob, 0u - bit);
    return bit;
}

// `bits` bits, most significant first, through a tree of probabilities.
[[gnu::always_inline]] inline u32 rc_tree(Rc& rc, u16* probs, u32 bits) {
    u32 m = 1;
    for (u32 i = 0; i < bits; ++i) m = (m << 1) | rc_bit_flat(rc, probs + m);
    return m - (1u << bits);
}

// `bits` bits, least significant first.
inline u32 rc_tree_reverse(Rc& rc, u16* probs, u32 bits) {
    u32 m = 1, sym = 0;
    for (u32 i = 0; i < bits; ++i) {
        const u32 bit = rc_bit_flat(rc, probs + m);
        m = (m << 1) | bit;
        sym |= bit << i;
    }
    return sym;
}

// `bits` bits of even odds.
inline u32 rc_direct(Rc& rc, u32 bits) {
    u32 v = 0;
    for (u32 i = 0; i < bits; ++i) {
        rc_normalize(rc);
        rc.range >>= 1;
        rc.code -= rc.range;
        const u32 t = 0u - (rc.code >> 31);   // all ones when the bit is 0
        rc.code += rc.range & t;
        v = (v << 1) + (t + 1);
    }
    return v;
}

// A match length less the minimum of 2 (0..271).
inline u32 decode_len(Rc& rc, u16* len, u32 pos_state) {
    if (!rc_bit(rc, len + LEN_CHOICE)) return rc_tree(rc, len + LEN_LOW + 8 * pos_state, 3);
    if (!rc_bit(rc, len + LEN_CHOICE2)) return 8 + rc_tree(rc, len + LEN_MID + 8 * pos_state, 3);
    return 16 + rc_tree(rc, len + LEN_HIGH, 8);
}

// A match distance less 1, for a length less 2 of `len`.
inline u32 decode_distance(Rc& rc, u16* p, u32 len) {
    const u32 slot = rc_tree(rc, p + POS_SLOT + 64 * (len < 3 ? len : 3), 6);
    if (slot < 4) return slot;
    const u32 bits = (slot >> 1) - 1;
    u32 dist = (2 | (slot & 1)) << bits;
    if (slot < 14) return dist + rc_tree_reverse(rc, p + POS_SPECIAL + dist - slot, bits);
    dist += rc_direct(rc, bits - 4) << 4;
    return dist + rc_tree_reverse(rc, p + ALIGN, 4);
}

// A literal byte with no match byte to follow: tree bits from the top.
// Both children of a node load while the node's bit decodes: the bit then
// only picks one, instead of starting a load the next bit waits for.
[[gnu::always_inline]] inline u8 plain_literal(Rc& rc, u16* lit) {
    u32 sym = 1;
    u32 prob = lit[1];
    do {
        rc_normalize(rc);
        const u32 bound = (rc.range >> PROB_BITS) * prob;
        const u32 child0 = lit[2 * sym], child1 = lit[2 * sym + 1];
        const u32 bit = rc.code >= bound;
        const u32 mask = 0u - bit;
        lit[sym] = rc_take_flat(rc, bound, prob, mask);
        sym = (sym << 1) | bit;
        prob = (child0 & ~mask) | (child1 & mask);
    } while (sym < 0x100);
    return u8(sym);
}

// A literal right after a match: the byte at the last distance steers the
// bits until the first one that differs from it, plain bits after that.
[[gnu::always_inline]] inline u8 matched_literal(Rc& rc, u16* lit, u32 match) {
    u32 sym = 1, offs = 0x100;
    do {
        match <<= 1;
        const u32 mbit = match & offs;
        const u32 bit = rc_bit_flat(rc, lit + offs + mbit + sym);
        sym = (sym << 1) | bit;
        offs &= mbit ^ ~(0u - bit);
    } while (sym < 0x100);
    return u8(sym);
}

// The coder's state: 0..6 after a literal, 7..11 after a kind of match;
// the last four distances, less 1.
struct Lz {
    u32 state = 0;
    u32 rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
};

constexpr u32 SHORT_REP = ~0u;   // one byte from the last distance

// What follows a "match" bit: a new distance, or one of the last four, and
// the length less 2 (SHORT_REP for the one-byte repeat). The distance to
// copy from ends up in rep0.
[[gnu::always_inline]] inline u32 decode_match(Rc& rc, u16* p, Lz& lz, u32 pos_state) {
    if (!rc_bit(rc, p + IS_REP + lz.state)) {
        const u32 len = decode_len(rc, p + LEN, pos_state);
        lz.state = lz.state < 7 ? 7 : 10;
        lz.rep3 = lz.rep2;
        lz.rep2 = lz.rep1;
        lz.rep1 = lz.rep0;
        lz.rep0 = decode_distance(rc, p, len);
        return len;
    }
    if (!rc_bit(rc, p + IS_REP_G0 + lz.state)) {
        if (!rc_bit(rc, p + IS_REP0_LONG + 4 * lz.state + pos_state)) {
            lz.state = lz.state < 7 ? 9 : 11;
            return SHORT_REP;
        }
    } else {
        u32 dist;
        if (!rc_bit(rc, p + IS_REP_G1 + lz.state)) {
            dist = lz.rep1;
        } else {
            if (!rc_bit(rc, p + IS_REP_G2 + lz.state)) {
                dist = lz.rep2;
            } else {
                dist = lz.rep3;
                lz.rep3 = lz.rep2;
            }
            lz.rep2 = lz.rep1;
        }
        lz.rep1 = lz.rep0;
        lz.rep0 = dist;
    }
    const u32 len = decode_len(rc, p + REP_LEN, pos_state);
    lz.state = lz.state < 7 ? 8 : 11;
    return len;
}

// `len` bytes from `dist + 1` back; the copy may overlap what it makes.
inline void copy_match(u8* to, u32 dist, u32 len) {
    const u8* from = to - dist - 1;
    if (dist == 0) {
        std::memset(to, *from, len);
    } else if (dist + 1 >= len) {
        std::memcpy(to, from, len);
    } else {
        for (u32 i = 0; i < len; ++i) to[i] = from[i];
    }
}

// A whole stream leaves the range decoder at zero once the last byte is
// in: anything else is damage that happened to fill the output. A stream
// cut just before that byte has given all of its output and passes, as it
// always has; the hunk's checksum still judges it.
bool rc_finished(Rc& rc) {
    if (rc.in > rc.end) return false;   // the input ran out before the output was full
    if (rc.range < TOP) {
        if (rc.in == rc.end) return true;
        rc.code = (rc.code << 8) | *rc.in;
    }
    return rc.code == 0;
}
}  // namespace

bool chd_lzma_decode(ChdLzma* z, const u8* src, u32 src_len, u8* dst, u32 dst_len) {
    u16* p = z->probs;
    std::fill_n(p, PROBS, PROB_INIT);
    if (src_len < 5 || src[0] != 0) return false;
    Rc rc{0xFFFFFFFFu, (u32(src[1]) << 24) | (u32(src[2]) << 16) | (u32(src[3]) << 8) | src[4], src + 5, src + src_len};
    Lz lz;
    u32 pos = 0;
    while (pos < dst_len) {
        const u32 pos_state = pos & 3;
        if (!rc_bit(rc, p + IS_MATCH + 4 * lz.state + pos_state)) {
            u16* lit = p + LITERAL + 0x300 * (pos ? dst[pos - 1] >> 5 : 0);
            // After a match rep0 < pos: the match checked it.
            dst[pos] = lz.state >= 7 ? matched_literal(rc, lit, dst[pos - lz.rep0 - 1]) : plain_literal(rc, lit);
            ++pos;
            lz.state = lz.state < 4 ? 0 : lz.state < 10 ? lz.state - 3 : lz.state - 6;
            continue;
        }
        const u32 len = decode_match(rc, p, lz, pos_state);
        if (lz.rep0 >= pos) return false;
        if (len == SHORT_REP) {
            dst[pos] = dst[pos - lz.rep0 - 1];
            ++pos;
            continue;
        }
        if (len + 2 > dst_len - pos) return false;
        copy_match(dst + pos, lz.rep0, len + 2);
        pos += len + 2;
    }
    return rc_finished(rc);
}
