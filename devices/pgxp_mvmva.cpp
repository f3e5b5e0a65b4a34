// Precision tracking of MVMVA: the result registers' cells follow the
// integers, and in CPU mode the product is recomputed from the exact
// matrix, vector and translation so that MAC1-MAC3 and IR1-IR3 carry their
// exact values as doubles.
#include "devices/gte_regs.h"
#include "devices/pgxp_shadow.h"

namespace {

// Control-register word of the first element of each matrix.
constexpr u32 k_matrix_base[3] = {GTE_RT, GTE_LLM, GTE_LCM};
constexpr u32 k_translation_base[2] = {GTE_TRX, GTE_RBK};

// One 16-bit half of a register as a precise number, when its cell still
// describes that half; otherwise the integer.
double half_value(const PgxpCell& c, int half, s32 integer, bool* precise) {
    if (pgxp_current(c) && pgxp_half(c.value, half) == ((u32)integer & 0xFFFFu) && pgxp_coord_valid(c, half, c.value)) {
        *precise = true;
        return (half ? c.y : c.x) / 65536.0;
    }
    return integer;
}

// A whole register (IR or a translation) from its double, else its cell.
double word_value(const PgxpDouble& d, const PgxpCell& c, s32 integer, bool* precise) {
    double v;
    if (pgxp_precise_value(d, c, (u32)integer, &v)) {
        *precise = true;
        return v;
    }
    return integer;
}

}  // namespace

void pgxp_precise_mvmva(const GteMvmva* m) {
    if (!pgxp_hooks_active || pgxp.native_run) return;
    for (u32 i = 0; i < 3; ++i) {
        pgxp_cell_reset(pgxp.gte_data[GTE_MAC1 + i], (u32)m->mac[i]);
        pgxp_cell_reset(pgxp.gte_data[GTE_IR1 + i], (u32)m->ir[i]);
        pgxp_double_drop(pgxp.data_d[GTE_MAC1 + i]);
        pgxp_double_drop(pgxp.data_d[GTE_IR1 + i]);
    }
    if (!pgxp.cpu_mode || m->mx == 3 || m->cv == 2) return;

    bool any = false;
    double mat[3][3], vec[3], tr[3] = {0, 0, 0};
    for (u32 n = 0; n < 9; ++n)
        mat[n / 3][n % 3] = half_value(pgxp.gte_ctrl[k_matrix_base[m->mx] + n / 2], (int)(n & 1), m->matrix[n / 3][n % 3], &any);
    for (u32 k = 0; k < 3; ++k) {
        if (m->v == 3) {
            vec[k] = word_value(pgxp.data_d[GTE_IR1 + k], pgxp.gte_data[GTE_IR1 + k], m->vector[k], &any);
        } else {
            const u32 reg = 2 * m->v + (k == 2 ? 1 : 0);   // VXYn holds x and y, VZn holds z
            vec[k] = half_value(pgxp.gte_data[reg], k == 1 ? 1 : 0, m->vector[k], &any);
        }
        if (m->cv != 3) {
            const u32 reg = k_translation_base[m->cv] + k;
            tr[k] = word_value(pgxp.ctrl_d[reg], pgxp.gte_ctrl[reg], m->translation[k], &any);
        }
    }
    if (!any) return;
    const u32 shift = m->sf ? 12 : 0;
    for (u32 r = 0; r < 3; ++r) {
        if (m->flag & (GTE_FLAG_MAC_POS(r) | GTE_FLAG_MAC_NEG(r))) continue;
        s64 sum = (s64)m->translation[r] * 4096;
        for (u32 k = 0; k < 3; ++k) sum += (s64)m->matrix[r][k] * m->vector[k];
        if ((sum >> shift) != (s64)m->mac[r]) continue;
        double exact = tr[r] * 4096.0;
        for (u32 k = 0; k < 3; ++k) exact += mat[r][k] * vec[k];
        exact /= m->sf ? 4096.0 : 1.0;
        pgxp_double_set(pgxp.data_d[GTE_MAC1 + r], exact, (u32)m->mac[r]);
        if (!(m->flag & GTE_FLAG_IR(r)) && m->ir[r] == m->mac[r])
            pgxp_double_set(pgxp.data_d[GTE_IR1 + r], exact, (u32)m->ir[r]);
    }
}
