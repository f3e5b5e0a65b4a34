/*
 * Turns a screen model into a table of 8-bit sRGB colours and hands the functions that build,
 * query and free such tables to the GPU as one PresentPort. For a modelled screen, build_lut joins
 * two RGB-to-XYZ matrices into one conversion, decodes the 32 channel levels once and runs each of
 * the 32768 colours through encode_srgb. All the costly maths is done while building; a lookup is
 * a plain index. A table belongs to whoever asked for it until it goes back through free_lut.
 */
#include "present/screen/screen_lut.h"

#include "present/framegen/framegen_control.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
struct Chromaticity {
    double x, y;
};
struct ScreenModel {
    const char* name;
    Chromaticity red, green, blue, white;
    double gamma, gain, black;
};

// Model 0 ("raw") has no numbers: it is the plain bit-replicated table.
// crt and composite decode at 2.4 + 0.4 x their default strength (0 and
// 0.25); the trinitron's gamma is its own.
const ScreenModel k_models[4] = {
    {"raw", {}, {}, {}, {}, 0.0, 0.0, 0.0},
    {"crt", {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}, 2.4, 0.92, 0.004},
    {"composite", {0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}, 2.5, 0.9, 0.012},
    {"trinitron", {0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.3127, 0.329}, 2.35, 0.95, 0.002},
};
// Only the chromaticities are used, for the target matrix; encode_srgb holds the sRGB curve
// itself, so gamma, gain and black stay zero.
constexpr ScreenModel k_srgb = {"srgb", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}, 0.0, 0.0, 0.0};

using Mat3 = double[3][3];

double det3(const Mat3 m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// RGB to XYZ: each primary's column (x/y, 1, (1-x-y)/y), weighted so that
// RGB (1, 1, 1) lands on the white (Cramer's rule for the weights).
void rgb_to_xyz(const ScreenModel& m, Mat3 out) {
    const Chromaticity p[3] = {m.red, m.green, m.blue};
    Mat3 cols;
    for (int c = 0; c < 3; ++c) {
        // Every y must be nonzero, so the raw model's empty entry must not get here. The sRGB red
        // gives 0.64/0.33 = 1.939, 1 and 0.03/0.33 = 0.091.
        cols[0][c] = p[c].x / p[c].y;
        cols[1][c] = 1.0;
        cols[2][c] = (1.0 - p[c].x - p[c].y) / p[c].y;
    }
    const double w[3] = {m.white.x / m.white.y, 1.0, (1.0 - m.white.x - m.white.y) / m.white.y};
    const double d = det3(cols);
    for (int c = 0; c < 3; ++c) {
        Mat3 t;
        std::memcpy(t, cols, sizeof t);
        for (int r = 0; r < 3; ++r) t[r][c] = w[r];
        const double weight = det3(t) / d;
        for (int r = 0; r < 3; ++r) out[r][c] = cols[r][c] * weight;
    }
}

void invert3(const Mat3 m, Mat3 out) {
    const double d = det3(m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the next two indices cyclically gives each cofactor its sign without a
            // separate factor, and swapping r and c gives the transpose. For r 0, c 1 the rows are
            // 2, 0 and the columns 1, 2.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / d;
        }
}

u8 encode_srgb(double v, double black) {
    // The change of primaries can leave 0..1, so the value is clamped before the black level lifts
    // it. An input of 0 ends at 7 with the trinitron's 0.002 and at 13 with the crt's 0.004.
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    v = v * (1.0 - black) + black;
    v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    if (v < 0.0) return 0;
    return (u8)(std::fmin(v, 1.0) * 255.0 + 0.5);
}

// The match is exact, including case. *model is written only on a match, and a null model just
// tests the name.
bool parse_model(const char* name, i32* model) {
    if (!name) return false;
    for (i32 i = 0; i < 4; ++i)
        if (std::strcmp(name, k_models[i].name) == 0) {
            if (model) *model = i;
            return true;
        }
    return false;
}

ScreenColorLut* build_lut(const ScreenLutParams* request) {
    // The zeroed block leaves identity at 0, so only the raw branch has to set it.
    auto* lut = static_cast<ScreenColorLut*>(std::calloc(1, sizeof(ScreenColorLut)));
    if (!lut) return nullptr;
    const i32 model = request ? request->model : 0;
    if (model <= 0 || model > 3) {
        for (u32 i = 0; i < 32768; ++i)
            for (u32 c = 0; c < 3; ++c) {
                const u32 v = (i >> (5 * c)) & 0x1F;
                // Copying the top three bits into the low ones makes the range reach its end: 31
                // gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
                lut->rgb[3 * i + c] = (u8)((v << 3) | (v >> 2));
            }
        lut->identity = 1;
        return lut;
    }
    const ScreenModel& m = k_models[model];
    Mat3 source, target, target_inv, conv;
    rgb_to_xyz(m, source);
    rgb_to_xyz(k_srgb, target);
    invert3(target, target_inv);
    // Source RGB goes to XYZ and then to sRGB, hence the inverse on the left. Both sides have the
    // same white point, so equal channels stay equal.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            conv[r][c] = target_inv[r][0] * source[0][c] + target_inv[r][1] * source[1][c] + target_inv[r][2] * source[2][c];
    // The 32 decoded levels serve every channel of every colour.
    double linear[32];
    // The gain is applied to linear light, after the gamma. Level 31 of the crt gives 0.92, which
    // the black level and the sRGB curve turn into 246.
    for (int c = 0; c < 32; ++c) linear[c] = std::fmin(1.0, std::pow(c / 31.0, m.gamma) * m.gain);
    for (u32 i = 0; i < 32768; ++i) {
        const double in[3] = {linear[i & 0x1F], linear[(i >> 5) & 0x1F], linear[(i >> 10) & 0x1F]};
        for (int r = 0; r < 3; ++r)
            lut->rgb[3 * i + r] = encode_srgb(conv[r][0] * in[0] + conv[r][1] * in[1] + conv[r][2] * in[2], m.black);
    }
    return lut;
}

void free_lut(ScreenColorLut* lut) { std::free(lut); }
bool lut_is_identity(const ScreenColorLut* lut) { return lut && lut->identity; }
void lut_lookup(const ScreenColorLut* lut, u16 colour, u8* r, u8* g, u8* b) {
    // The mask drops bit 15, which is no part of the colour and would index past the table. The
    // table must not be null here.
    const u8* e = lut->rgb + 3 * (colour & 0x7FFF);
    *r = e[0], *g = e[1], *b = e[2];
}
}  // namespace

void present_install_gpu_port() {
    // Static, so the installed pointer stays valid after this function returns. The entries are
    // positional and must follow PresentPort's order.
    static const PresentPort port = {parse_model, build_lut,        free_lut,
                                     lut_is_identity, lut_lookup, framegen_enabled, framegen_record_geometry};
    present_install_port(&port);
}
