// The closed-form rigid fit (absolute orientation with unit quaternions) and
// the rotation helpers built on quaternions, all in double precision.
//
// The best rotation is the eigenvector of the largest eigenvalue of a
// symmetric 4 x 4 matrix made from the cross-covariance of the centred
// points; cyclic Jacobi rotations find it without any library.
#include <cmath>

#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_internal.h"

namespace {

constexpr int JACOBI_SWEEPS = 50;
constexpr double JACOBI_DONE = 1e-30;    // sum of squared off-diagonal elements
constexpr double JACOBI_PIVOT = 1e-300;  // smaller pivots are left alone

// Eigen-decomposition of the symmetric matrix a (destroyed: its diagonal
// ends as the eigenvalues); the eigenvectors are the columns of v.
void jacobi_eigen4(double a[4][4], double v[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v[i][j] = i == j ? 1.0 : 0.0;
    double last = INFINITY;
    for (int sweep = 0; sweep < JACOBI_SWEEPS; ++sweep) {
        double off = 0.0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (i != j) off += a[i][j] * a[i][j];
        // At the scale of view-space coordinates rounding keeps the sum far
        // above the absolute bound: a sweep that no longer reduces it is done too.
        if (off < JACOBI_DONE || !(off < last)) return;
        last = off;
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                const double apq = a[p][q];
                if (std::fabs(apq) < JACOBI_PIVOT) continue;
                // The smaller root of t^2 + 2 theta t - 1 = 0 zeroes a[p][q].
                const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double kp = v[k][p], kq = v[k][q];
                    v[k][p] = c * kp - s * kq;
                    v[k][q] = s * kp + c * kq;
                }
            }
        }
    }
}

}  // namespace

i32 framegen_fit_rigid_motion(const float (*a)[3], const float (*b)[3], const u32* indices, u32 count,
                              double q[4], double t[3]) {
    if (count == 0) return 0;
    auto at = [&](u32 i) { return indices ? indices[i] : i; };
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
    for (u32 i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            ca[k] += a[at(i)][k];
            cb[k] += b[at(i)][k];
        }
    for (int k = 0; k < 3; ++k) {
        ca[k] /= count;
        cb[k] /= count;
    }
    double s[3][3] = {};   // s[i][j] = sum of a_i b_j over the centred points
    for (u32 n = 0; n < count; ++n) {
        const u32 i = at(n);
        const double pa[3] = {a[i][0] - ca[0], a[i][1] - ca[1], a[i][2] - ca[2]};
        const double pb[3] = {b[i][0] - cb[0], b[i][1] - cb[1], b[i][2] - cb[2]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[r][c] += pa[r] * pb[c];
    }
    const double xx = s[0][0], xy = s[0][1], xz = s[0][2], yx = s[1][0], yy = s[1][1], yz = s[1][2],
                 zx = s[2][0], zy = s[2][1], zz = s[2][2];
    double n[4][4] = {
        {xx + yy + zz, yz - zy, zx - xz, xy - yx},
        {yz - zy, xx - yy - zz, xy + yx, zx + xz},
        {zx - xz, xy + yx, -xx + yy - zz, yz + zy},
        {xy - yx, zx + xz, yz + zy, -xx - yy + zz},
    };
    double v[4][4];
    jacobi_eigen4(n, v);
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (n[i][i] > n[best][best]) best = i;
    const double len = std::sqrt(v[0][best] * v[0][best] + v[1][best] * v[1][best] + v[2][best] * v[2][best] +
                                 v[3][best] * v[3][best]);
    if (!(len > 0.0) || !std::isfinite(len)) return 0;
    const double sign = v[0][best] < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; ++k) q[k] = sign * v[k][best] / len;
    double m[9];
    framegen_quat_matrix(q, m);
    for (int r = 0; r < 3; ++r) t[r] = cb[r] - (m[3 * r] * ca[0] + m[3 * r + 1] * ca[1] + m[3 * r + 2] * ca[2]);
    return 1;
}

void framegen_quat_matrix(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - w * z), m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y), m[7] = 2 * (y * z + w * x), m[8] = 1 - 2 * (x * x + y * y);
}

double framegen_quat_angle(const double q[4]) { return 2.0 * std::acos(std::fmin(std::fabs(q[0]), 1.0)); }

void framegen_quat_partial(const double q[4], double f, double out[4]) {
    const double w = q[0];
    const double s = std::sqrt(std::fmax(1.0 - w * w, 0.0));
    if (!(s > 1e-9)) {
        out[0] = 1.0, out[1] = out[2] = out[3] = 0.0;
        return;
    }
    // q and -q are the same rotation: take the axis of the one with w >= 0.
    const double axis_sign = w < 0.0 ? -1.0 : 1.0;
    const double half = f * framegen_quat_angle(q) / 2.0;
    const double k = axis_sign * std::sin(half) / s;
    out[0] = std::cos(half);
    out[1] = q[1] * k, out[2] = q[2] * k, out[3] = q[3] * k;
}
