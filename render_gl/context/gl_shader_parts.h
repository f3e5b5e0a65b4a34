// GLSL source shared by the colour and textured draw programs.
#pragma once

// Draw positions are VRAM pixels on a surface 2 x u_xhalf wide whose left
// edge lies at VRAM x = -u_xoff, widened about u_xcenter by u_xscale. A
// negative u_xscale keeps the span of half-width u_xhalf / |u_xscale|
// about the centre as it is and stretches only what lies beyond it.
#define VS_DRAW_POSITION                                                                \
    "uniform float u_shift;\n"                                                          \
    "uniform float u_xoff;\n"                                                           \
    "uniform float u_xhalf;\n"                                                          \
    "uniform float u_xscale;\n"                                                         \
    "uniform float u_xcenter;\n"                                                        \
    "uniform float u_zbias;\n"                                                          \
    "vec4 draw_position(vec2 p) {\n"                                                    \
    "    float d = p.x - u_xcenter, k = abs(u_xscale), span = u_xhalf / k;\n"           \
    "    float x = u_xscale >= 0.0 ? d * k + u_xcenter\n"                                \
    "            : abs(d) <= span ? p.x : u_xcenter + sign(d) * (span + (abs(d) - span) * k);\n" \
    "    return vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n" \
    "}\n"                                                                              \
    /* The depth of a vertex of GTE depth sz (0 without one): nearer for a  */          \
    /* smaller sz; u_zbias (the tolerance, in the colour passes of a       */          \
    /* depth-tested batch) tests it a little nearer than it is written.    */          \
    "float depth_zn(float sz) {\n"                                                      \
    "    if (sz <= 0.5) return 0.0;\n"                                                  \
    "    float b = max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0);\n"     \
    "    return 1.0 - 512.0 / (b + 256.0);\n"                                           \
    "}\n"

// The console's 4 x 4 dither offsets, added to the 8-bit colour before it
// is cut to 5 bits; the result is written in the colour basis.
#define FS_DITHER                                                                        \
    "uniform int u_dither;\n"                                                            \
    "uniform int u_accurate;\n"                                                          \
    "const float k_dither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,\n"  \
    "                                     -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);\n" \
    "vec3 dither(vec3 c, vec2 native) {\n"                                               \
    "    ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : ivec2(floor(native))) & 3;\n" \
    "    vec3 k = clamp(floor((floor(c * 255.0 + 0.5) + k_dither[p.y * 4 + p.x]) / 8.0), 0.0, 31.0);\n" \
    "    return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;\n"                         \
    "}\n"


// Single-precision quotients of integers computed in integers, so that
// every GPU rounds them as the CPU does.
#define FS_QUOTIENT                                                                                \
    /* The float of v may round up to the next power of two. */                                    \
    "int msb(uint v) {\n"                                                                          \
    "    int k = int(floatBitsToUint(float(v)) >> 23u) - 127;\n"                                     \
    "    return k >= 32 || (v >> uint(k)) == 0u ? k - 1 : k;\n"                                      \
    "}\n"                                                                                          \
    /* float(n) / float(m) for 0 < n, m < 2^24: a 24-bit mantissa and the exponent of its lsb. */  \
    "void quotient(uint n, uint m, out uint mant, out int e) {\n"                                  \
    "    int k = msb(n) - msb(m);\n"                                                               \
    "    uint a = k < 0 ? n << uint(-k) : n, b = k > 0 ? m << uint(k) : m;\n"                      \
    "    if (a < b) { a <<= 1u; k -= 1; }\n"                                                       \
    "    uint q1 = (a << 11u) / b, r1 = (a << 11u) - q1 * b;\n"                                    \
    "    uint q2 = (r1 << 12u) / b, r = (r1 << 12u) - q2 * b;\n"                                   \
    "    mant = (q1 << 12u) | q2;\n"                                                               \
    "    if (2u * r > b || (2u * r == b && (mant & 1u) != 0u)) mant += 1u;\n"                      \
    "    e = k - 23;\n"                                                                            \
    "    if (mant == 0x1000000u) { mant = 0x800000u; e += 1; }\n"                                  \
    "}\n"
