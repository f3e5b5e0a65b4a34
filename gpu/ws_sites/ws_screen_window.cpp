// The screen-bounds tests on a window of guest code (auto_screen_x): a
// function that compares against both a screen width and a screen height
// clips to the screen, and a BLTZ in it whose x is about to be compared
// against the width tests the left edge.
#include "gpu/ws_sites/ws_sites.h"
#include "gpu/ws_sites/ws_sites_internal.h"

namespace {

constexpr u32 OP_REGIMM = 0x01, OP_SLTI = 0x0A, OP_SLTIU = 0x0B;
constexpr u32 FN_ADDU = 0x21, FN_SUBU = 0x23;
constexpr i32 SUBU_REACH = 4;   // words after the BLTZ where the x's SUBU may be

inline u32 opcode(u32 w) { return w >> 26; }
inline bool is_set_less_imm(u32 w) { return opcode(w) == OP_SLTI || opcode(w) == OP_SLTIU; }
inline bool is_width_compare(u32 w) { return is_set_less_imm(w) && ws_is_screen_w_imm(w & 0xFFFF); }
inline bool is_special(u32 w, u32 fn) { return opcode(w) == 0 && (w & 0x3F) == fn; }

}  // namespace

bool ws_is_screen_bounds_function(const u32* words, i32 count) {
    bool width = false, height = false;
    for (i32 i = 0; i < count && !(width && height); ++i) {
        const u32 w = words[i];
        if (!is_set_less_imm(w)) continue;
        if (ws_is_screen_w_imm(w & 0xFFFF)) width = true;
        else if (ws_is_screen_h_imm(w & 0xFFFF)) height = true;
    }
    return width && height;
}

bool ws_is_screen_x_bltz(const u32* words, i32 count, i32 n) {
    if (n < 0 || n >= count) return false;
    const u32 bltz = words[n];
    if (opcode(bltz) != OP_REGIMM || ((bltz >> 16) & 31) != 0) return false;
    // The width compare in the delay slot.
    if (n + 1 < count && is_width_compare(words[n + 1])) return true;
    // x = a + b tested here, then a - b recomputed and compared.
    if (n == 0) return false;
    const u32 addu = words[n - 1];
    if (!is_special(addu, FN_ADDU) || ((addu >> 11) & 31) != ((bltz >> 21) & 31)) return false;
    for (i32 i = n + 1; i <= n + SUBU_REACH && i < count; ++i) {
        const u32 w = words[i];
        if (!is_special(w, FN_SUBU) || (w >> 16) != (addu >> 16) || i + 1 >= count) continue;
        if (is_width_compare(words[i + 1]) || (i + 2 < count && is_width_compare(words[i + 2]))) return true;
    }
    return false;
}
