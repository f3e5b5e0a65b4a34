// GLSL pieces shared by the colour and textured draw programs.
#pragma once

// Draw positions are VRAM pixels on a surface 2 x u_xhalf wide whose left
// edge lies at VRAM x = -u_xoff, widened about u_xcenter by u_xscale.
#define VS_DRAW_POSITION                                                                \
    "uniform float u_shift;\n"                                                          \
    "uniform float u_xoff;\n"                                                           \
    "uniform float u_xhalf;\n"                                                          \
    "uniform float u_xscale;\n"                                                         \
    "uniform float u_xcenter;\n"                                                        \
    "uniform float u_zbias;\n"                                                          \
    "vec4 draw_position(vec2 p) {\n"                                                    \
    "    float x = (p.x - u_xcenter) * u_xscale + u_xcenter;\n"                         \
    "    return vec4((x + u_shift + u_xoff) / u_xhalf - 1.0, (p.y + u_shift) / 256.0 - 1.0, u_zbias, 1.0);\n" \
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

